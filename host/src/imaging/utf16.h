// UTF-8 and UTF-16 text, for the wide-character interfaces of Windows. Invalid input (a broken UTF-8
// sequence, an unpaired surrogate) becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace tesvo::imaging {

std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);

}  // namespace tesvo::imaging
