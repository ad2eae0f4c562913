// The Windows clipboard: pictures as the registered "PNG" format and CF_DIBV5.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace tesvo::platform::win32 {

// One format as the host logic hands it over: "image/png" (a PNG file) or "image/bmp" (a .bmp file whose
// version-5 bitmap becomes CF_DIBV5).
struct ClipboardItem {
  std::string mime;
  std::vector<unsigned char> bytes;
};

struct ClipboardOpening {
  int attempts = 6;
  std::chrono::milliseconds wait{5};  // between two attempts
};

inline constexpr char kClipboardHeldText[] =
    "The native clipboard is not accessible due to being held by another party.";

// The text of a failed EmptyClipboard with the system's error code.
std::string empty_clipboard_failure_text(std::uint32_t code);

// Empties the clipboard and places the items in their order.
// A failure after emptying leaves the formats placed so far.
Result<Done> set_clipboard(const std::vector<ClipboardItem>& items, ClipboardOpening opening = {});

}  // namespace tesvo::platform::win32
