/*
 * Turns the JSON text of one page call into a name and arguments, or into a text that says why it
 * was turned away. decode_bridge_call first scans the raw text for nesting, then parses it and
 * then checks its shape, so a value is built only from text whose depth is within the limit.
 */
#include "app/bridge_call.h"

#include <cstring>

namespace tesvo {

namespace {

const char kMalformedCall[] = "malformed call: expected {\"cmd\": string, \"args\": object} as JSON";

}  // namespace

bool nests_deeper_than(std::string_view text, int limit) {
  int depth = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char c = *p;
    if (c == '"') {
      // Inside a string only its closing quote matters: one that follows an even run of backslashes.
      for (++p;; ++p) {
        p = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
        // An unterminated string ends the scan with false; the parser then rejects the text.
        if (!p) return false;
        const char* q = p;
        while (q > text.data() && q[-1] == '\\') --q;
        // Two backslashes before the quote are one escaped backslash, so the quote closes the
        // string; after one or three it is itself escaped and the search goes on behind it.
        if ((p - q) % 2 == 0) break;
      }
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
    ++p;
  }
  return false;
}

std::string clipped(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  // With limit 40 and a two-byte character at bytes 39 and 40, cut moves from 40 to 39 and the
  // character is left out whole. The dots come on top of the limit.
  std::size_t cut = limit;
  // Back off over UTF-8 continuation bytes so the text stays valid.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

std::string call_dropped_text() { return "call dropped: its last piece never came"; }

std::string call_too_large_text() {
  return "call refused: its text is larger than " + std::to_string(kMaxCallCharacters >> 20) + " MiB";
}

std::variant<BridgeCall, std::string> decode_bridge_call(std::string_view text) {
  using Out = std::variant<BridgeCall, std::string>;
  if (nests_deeper_than(text, kMaxCallNesting))
    return Out(std::in_place_index<1>, "malformed call: the message nests deeper than " +
                                           std::to_string(kMaxCallNesting) + " levels");
  Json call;
  try {
    call = Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& e) {
    // JSON.stringify writes a lone surrogate of a page string as an escape that no UTF-8 text can hold.
    if (std::strstr(e.what(), "surrogate"))
      return Out(std::in_place_index<1>,
                 "malformed call: a string holds a lone UTF-16 surrogate, which is not valid Unicode text");
    return Out(std::in_place_index<1>, "malformed call: the message is not valid JSON (at byte " +
                                           std::to_string(e.byte) + ")");
  }
  if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string())
    return Out(std::in_place_index<1>, kMalformedCall);
  BridgeCall out;
  out.name = std::move(call["cmd"].get_ref<std::string&>());
  // Missing args become an empty object; args of another type pass through, and the key lookup of
  // the commands then reports the key as missing.
  out.args = call.contains("args") ? std::move(call["args"]) : Json::object();
  return Out(std::in_place_index<0>, std::move(out));
}

}  // namespace tesvo
