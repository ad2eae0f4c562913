// The program's icon from its own resources (icon group 32512), as the windows' and the tray's picture.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace tesvo::platform::win32 {

inline constexpr int kProgramIconResource = 32512;

struct RgbaIcon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom
};

// The icon at the system's icon size (SM_CXICON x SM_CYICON, 32 where a metric is below 1) as RGBA; a
// colour bitmap without any alpha takes its transparency from the mask. None when the program has no icon or
// it is monochrome.
std::optional<RgbaIcon> default_window_icon(HMODULE module = nullptr);

// The pixels of an icon of that size by the same rule; none for a monochrome icon.
std::optional<RgbaIcon> icon_pixels(HICON icon, int width, int height);

}  // namespace tesvo::platform::win32
