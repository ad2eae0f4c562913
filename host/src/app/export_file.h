// Output files of an export: the extension rule, the "tesvo-{ms}.{ext}" names and the exclusive write.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tesvo {

using platform::FileAccess;

// "jpg", "mp4" and "webm" are kept as they are (case-sensitive); every other text becomes "png".
std::string_view export_extension(std::string_view ext);

std::string export_file_name(std::uint64_t milliseconds, std::string_view extension);

// Creates `folder`, decodes the Base64 `payload` and writes its bytes as a new file named after the
// moment of writing. The file is created exclusively: an export that lands in the same millisecond as
// an earlier one gets "-2", "-3", ... before the extension instead of replacing it. A failed write
// removes its own file. Gives the written file's path.
// `Owner`: only the user may read or write the file (0600), for files in a private folder.
Result<std::string> write_export_file(const std::string& folder, std::string_view payload, std::string_view ext,
                                      FileAccess access = FileAccess::Shared);
Result<std::string> write_export_file(const std::string& folder, std::string_view payload, std::string_view ext,
                                      std::chrono::system_clock::time_point now,
                                      FileAccess access = FileAccess::Shared);

}  // namespace tesvo
