// Bodies of the three export commands: pictures and videos the page has finished go to files or the clipboard.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/shell_api.h"
#include "imaging/memory_budget.h"

namespace tesvo {

// Writes the payload into "Tesvo" under the Pictures folder and gives the file's path; "unknown path" without one.
Result<std::string> save_image(Shell& shell, std::string_view data, std::string_view ext);
// The same into the user's private drag-out folder, readable by the user alone.
Result<std::string> temp_image(Shell& shell, std::string_view data, std::string_view ext);
// A copy stopped because the program ends: its clipboard would go with the program.
inline constexpr std::string_view kEndingText = "the program is ending";
// The budget that every image copy of the process shares, the clipboard's kept copies included. A largest
// picture (512 MiB as RGBA) needs about three times that while it is copied and keeps two thirds of it
// on the clipboard: the budget lets one such copy run beside a clipboard full of another.
inline constexpr std::size_t kExportMemoryBudget = std::size_t{3} << 30;
imaging::MemoryBudget& export_memory_budget();

// The memory a copy of this picture takes from the budget at most, known from its header alone.
std::size_t copy_memory_need(std::size_t payload_bytes, std::uint32_t width, std::uint32_t height);

// Decodes the PNG (or BMP) payload and puts it on the clipboard as a fresh PNG and a version-5 bitmap.
Result<Done> copy_png(Shell& shell, std::string_view data, imaging::MemoryBudget& budget = export_memory_budget());

}  // namespace tesvo
