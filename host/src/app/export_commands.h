// Bodies of the three export commands: pictures and videos the page has finished go to files or the clipboard.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/shell_api.h"

namespace tesvo {

// Index 0: the written file's path; 1: the error text.
using PathOrError = std::variant<std::string, std::string>;

// Writes the payload into "Tesvo" under the Pictures folder; "unknown path" without one.
PathOrError save_image(Shell& shell, std::string_view data, std::string_view ext);
// The same into the user's private drag-out folder, readable by the user alone.
PathOrError temp_image(Shell& shell, std::string_view data, std::string_view ext);
// A copy stopped because the program ends: its clipboard would go with the program.
inline constexpr std::string_view kEndingText = "the program is ending";

// Decodes the PNG (or BMP) payload and puts it on the clipboard as a fresh PNG and a version-5 bitmap.
WindowResult copy_png(Shell& shell, std::string_view data);

}  // namespace tesvo
