// UTF-8 inside the host, UTF-16 at the wide-character Windows interfaces.
#pragma once

#include <string>
#include <string_view>

#include "imaging/utf16.h"

namespace tesvo::platform::win32 {

inline std::wstring to_wide(std::string_view text) {
  const std::u16string converted = imaging::utf8_to_utf16(text);
  return std::wstring(converted.begin(), converted.end());
}

inline std::string from_wide(std::wstring_view text) {
  return imaging::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

}  // namespace tesvo::platform::win32
