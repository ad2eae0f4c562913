// What arrives over the page's bridge: one call's JSON text, in pieces when it is large.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/shell_api.h"

namespace tesvo {

// The page's own calls nest a few levels; deeper ones would only exhaust the stack of the recursive value code.
inline constexpr int kMaxCallNesting = 64;
// The page's calls hold a handful of values; a call of millions of tiny items would become gigabytes of nodes
// before its command is looked at, so the count is bounded while reading, not after.
inline constexpr std::size_t kMaxCallValues = 10000;
// The largest call the page makes is a recorded video for `save_image`, well below this.
inline constexpr std::size_t kMaxCallCharacters = std::size_t{256} << 20;

struct BridgeCall {
  std::string name;
  Json args;
};

// Whether a command name is one the program answers; the arguments of any other call are never built.
using CommandFilter = std::function<bool(std::string_view name)>;

// The call, or the rejection text, which says what is wrong with the message. Never throws: every
// fault of the text (syntax, a number no double holds, too deep, too many values) is a rejection. A call whose
// command `known` refuses comes back with its name and empty arguments as soon as the name has been read.
Result<BridgeCall> decode_bridge_call(std::string_view text, const CommandFilter& known = {});

// At most `limit` bytes of `text`, cut at a character boundary, with "..." when cut: names and values
// echoed into error texts stay short however long the page made them.
std::string clipped(std::string_view text, std::size_t limit = 40);

std::string call_dropped_text();
std::string call_too_large_text();

// Gathers the pieces of large calls. The page's bridge sends all pieces of one call in one go, so only one
// call is ever in pieces: a piece of another call drops the unfinished one, and a call that grows past the
// limit is refused at once and its text let go. `Text` is the shell's string type.
template <class Text>
class CallPieces {
 public:
  struct Outcome {
    std::optional<Text> whole;                             // a completed call's text
    std::vector<std::pair<double, std::string>> refusals;  // calls to answer with these texts
  };

  explicit CallPieces(std::size_t limit = kMaxCallCharacters) : limit_(limit) {}

  Outcome add(double id, const Text& piece, bool last) {
    Outcome out;
    if (open_ && *open_ != id) {
      if (!oversize_) out.refusals.emplace_back(*open_, call_dropped_text());
      reset();
    }
    if (!open_) open_ = id;
    if (!oversize_ && static_cast<std::size_t>(text_.size()) + static_cast<std::size_t>(piece.size()) > limit_) {
      oversize_ = true;
      Text().swap(text_);
      out.refusals.emplace_back(id, call_too_large_text());
    }
    if (!oversize_) text_ += piece;
    if (last) {
      if (!oversize_) out.whole = std::move(text_);
      reset();
    }
    return out;
  }

  void clear() { reset(); }
  std::size_t held() const { return static_cast<std::size_t>(text_.size()); }

 private:
  void reset() {
    open_.reset();
    oversize_ = false;
    Text().swap(text_);
  }
  std::size_t limit_;
  std::optional<double> open_;
  bool oversize_ = false;
  Text text_;
};

}  // namespace tesvo
