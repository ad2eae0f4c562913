/*
 * Reads an icon's pixels into a plain RGBA buffer. The program's icon is loaded at the system's
 * icon size, its colour bitmap is copied out through GDI as 32-bit rows, transparency is filled in
 * from the mask where the bitmap has none, and the channel order is changed last. Every GDI object
 * obtained on the way is released here, while an icon passed in stays the caller's.
 */
#include "platform/win32/icon_win32.h"

namespace tesvo::platform::win32 {
namespace {

// The buffer at `out` must hold width * height * 4 bytes; 32-bit rows need no padding. Fewer rows
// copied than asked for counts as a failure.
bool read_bitmap(HBITMAP bitmap, int width, int height, std::uint8_t* out) {
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  const int rows = GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), out, &info, DIB_RGB_COLORS);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return rows == height;
}

}  // namespace

std::optional<RgbaIcon> icon_pixels(HICON icon, int width, int height) {
  ICONINFO parts{};
  if (!GetIconInfo(icon, &parts)) return std::nullopt;
  std::optional<RgbaIcon> result;
  if (parts.hbmColor) {
    RgbaIcon picture{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    if (read_bitmap(parts.hbmColor, width, height, picture.rgba.data())) {
      bool any_alpha = false;
      // Byte 3 of each pixel is alpha. If all are 0, the bitmap carries no alpha, and taken
      // literally the icon would be invisible.
      for (std::size_t i = 3; i < picture.rgba.size(); i += 4) any_alpha |= picture.rgba[i] != 0;
      std::vector<std::uint8_t> mask(picture.rgba.size());
      // In the mask black means opaque and white transparent. Read as 32 bits, a black pixel
      // starts with 0 and gives alpha 255; a white one starts with 255 and gives 0.
      if (!any_alpha && parts.hbmMask && read_bitmap(parts.hbmMask, width, height, mask.data()))
        for (std::size_t i = 0; i < picture.rgba.size(); i += 4) picture.rgba[i + 3] = mask[i] == 0 ? 255 : 0;
      // GDI delivers blue, green, red; swapping bytes 0 and 2 gives red first.
      for (std::size_t i = 0; i < picture.rgba.size(); i += 4) std::swap(picture.rgba[i], picture.rgba[i + 2]);
      result = std::move(picture);
    }
  }
  // GetIconInfo makes new bitmaps that the caller has to delete, or each call would leak them.
  if (parts.hbmColor) DeleteObject(parts.hbmColor);
  if (parts.hbmMask) DeleteObject(parts.hbmMask);
  return result;
}

std::optional<RgbaIcon> default_window_icon(HMODULE module) {
  int width = GetSystemMetrics(SM_CXICON), height = GetSystemMetrics(SM_CYICON);
  if (width < 1) width = 32;
  if (height < 1) height = 32;
  if (!module) module = GetModuleHandleW(nullptr);
  if (!module) return std::nullopt;
  auto* icon = static_cast<HICON>(
      LoadImageW(module, MAKEINTRESOURCEW(kProgramIconResource), IMAGE_ICON, width, height, LR_DEFAULTCOLOR));
  if (!icon) return std::nullopt;
  auto pixels = icon_pixels(icon, width, height);
  // Loaded without LR_SHARED, so the icon is owned here; the pixels are already copied.
  DestroyIcon(icon);
  return pixels;
}

}  // namespace tesvo::platform::win32
