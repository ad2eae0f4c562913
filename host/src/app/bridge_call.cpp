/*
 * Turns the JSON text of one page call into a name and arguments, or into a short rejection text.
 * decode_bridge_call runs the JSON parser over the text with a CallReader, which checks each event
 * and then passes it to the library's DOM builder. A false from the reader stops the parse at
 * once, and the reader's state then tells a refused command from a faulty text. Exceptions end in
 * rejections as well.
 */
#include "app/bridge_call.h"

#include <cstring>

namespace tesvo {

namespace {

const char kMalformedCall[] = "malformed call: expected {\"cmd\": string, \"args\": object} as JSON";

}  // namespace

std::string clipped(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  // text[cut] is the first byte left out. With limit 40 and a two-byte character at bytes 39 and
  // 40, byte 40 is a continuation byte, so the cut moves to 39. The dots come on top of the limit.
  std::size_t cut = limit;
  // Back off over UTF-8 continuation bytes so the text stays valid.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

std::string call_dropped_text() { return "call dropped: its last piece never came"; }

std::string call_too_large_text() {
  return "call refused: its text is larger than " + std::to_string(kMaxCallCharacters >> 20) + " MiB";
}

namespace {

// Reads a call in one pass and builds its value as it goes, so that nothing about the text is decided after a
// huge value already exists: the nesting and the number of values are counted on the way, the top-level shape
// and the command's name are checked as soon as they are read.
class CallReader {
 public:
  // The builder writes straight into root and the filter is held by reference, so both must
  // outlive the reader. The false makes the builder report errors by return value.
  CallReader(Json& root, const CommandFilter& known) : dom_(root, false), known_(known) {}

  bool null() { return scalar() && dom_.null(); }
  bool boolean(bool v) { return scalar() && dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return scalar() && dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return scalar() && dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const std::string& s) { return scalar() && dom_.number_float(v, s); }
  bool binary(Json::binary_t& v) { return scalar() && dom_.binary(v); }
  // Does not go through scalar(), as a string is the one type "cmd" may have. A text that is only
  // a string passes here and is rejected by the object check after the parse.
  bool string(std::string& v) {
    if (depth_ == 1 && member_ == "cmd") {
      name_ = v;
      // An empty filter accepts every name.
      if (known_ && !known_(v)) {
        unknown_ = true;
        return false;
      }
    }
    return count() && dom_.string(v);
  }
  bool start_object(std::size_t n) { return open() && dom_.start_object(n); }
  bool start_array(std::size_t n) { return (depth_ > 0 || shape()) && open() && dom_.start_array(n); }
  bool end_object() { return close() && dom_.end_object(); }
  bool end_array() { return close() && dom_.end_array(); }
  bool key(std::string& k) {
    // Tracked at the top level only, so a "cmd" key inside the arguments is not taken for the
    // command.
    if (depth_ == 1) member_ = k;
    return dom_.key(k);
  }
  template <class Exception>
  bool parse_error(std::size_t byte, const std::string&, const Exception& e) {
    // 406 is the JSON library's id for a number out of range.
    if (e.id == 406)
      error_ = "malformed call: a number is too large for a double (at byte " + std::to_string(byte) + ")";
    // JSON.stringify writes a lone surrogate of a page string as an escape that no UTF-8 text can hold.
    else if (std::strstr(e.what(), "surrogate"))
      error_ = "malformed call: a string holds a lone UTF-16 surrogate, which is not valid Unicode text";
    else
      error_ = "malformed call: the message is not valid JSON (at byte " + std::to_string(byte) + ")";
    return false;
  }

  const std::string& error() const { return error_; }
  bool unknown() const { return unknown_; }
  const std::string& name() const { return name_; }

 private:
  bool shape() {
    error_ = kMalformedCall;
    return false;
  }
  bool count() {
    // Objects and arrays count too: {"cmd":"x","args":{}} makes three values. Counting comes
    // before building, so the value over the limit is never stored.
    if (++values_ <= kMaxCallValues) return true;
    error_ = "call refused: it holds more than " + std::to_string(kMaxCallValues) + " values";
    return false;
  }
  bool scalar() {
    if (depth_ == 0 || (depth_ == 1 && member_ == "cmd")) return shape();
    return count();
  }
  bool open() {
    if (depth_ == 1 && member_ == "cmd") return shape();
    if (!count()) return false;
    // The outermost object is level 1, so 64 levels pass and the 65th is refused.
    if (++depth_ > kMaxCallNesting) {
      error_ = "malformed call: the message nests deeper than " + std::to_string(kMaxCallNesting) + " levels";
      return false;
    }
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  const CommandFilter& known_;
  int depth_ = 0;
  std::size_t values_ = 0;
  std::string member_;
  std::string name_;
  bool unknown_ = false;
  std::string error_;
};

}  // namespace

Result<BridgeCall> decode_bridge_call(std::string_view text, const CommandFilter& known) {
  Json call;
  try {
    CallReader reader(call, known);
    const bool read = Json::sax_parse(text.begin(), text.end(), &reader);
    // Must come before the check of read, which is false here too. Arguments that stood before
    // "cmd" are dropped.
    if (reader.unknown()) return BridgeCall{reader.name(), Json::object()};
    if (!read) return Failure{reader.error().empty() ? kMalformedCall : reader.error()};
    if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) return Failure{kMalformedCall};
    BridgeCall out;
    // With a repeated "cmd" key, the last one is the name used.
    out.name = std::move(call["cmd"].get_ref<std::string&>());
    // Only missing arguments become an empty object; a value of another type is handed on as it
    // came.
    out.args = call.contains("args") ? std::move(call["args"]) : Json::object();
    return out;
  } catch (const std::bad_alloc&) {
    return Failure{"call refused: not enough memory to read it"};
  } catch (const std::exception& e) {
    return Failure{std::string("malformed call: ") + clipped(e.what(), 200)};
  }
}

}  // namespace tesvo
