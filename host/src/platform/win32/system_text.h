// The system's own description of a Windows error code, in the system's display language.
#pragma once

#include <cstdint>
#include <string>

namespace tesvo::platform::win32 {

// FormatMessage's text without its closing line break; empty when the system has none.
std::string system_description(std::uint32_t code);

}  // namespace tesvo::platform::win32
