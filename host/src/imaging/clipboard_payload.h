// The two picture formats an image copy places on the clipboard: a fresh PNG and a 32-bit bitmap
// with a version-5 header (straight alpha, rows bottom-up).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "imaging/picture.h"
#include "imaging/png_writer.h"
#include "imaging/result.h"

namespace tesvo::imaging {

inline constexpr std::uint32_t kBitmapV5HeaderSize = 124;
inline constexpr std::uint32_t kBitmapFileHeaderSize = 14;

inline constexpr char kClipboardConversionText[] =
    "The image or the text that was about the be transferred to/from the clipboard could not be converted to the "
    "appropriate format.";

// The PNG re-encoded from the decoded pixels (never the payload's own bytes), in the writer's own buffer:
// valid while the writer lives and encodes nothing else, so a large picture's PNG is not copied once more.
Result<std::span<const std::uint8_t>> clipboard_png(PngWriter& writer, const Picture& picture);

// BITMAPV5HEADER followed by the pixels: blue, green, red, alpha; last row first.
std::vector<std::uint8_t> bitmap_v5(const Picture& picture);

// The same bitmap as a .bmp file (the "BM" file header in front), for the image/bmp target.
std::vector<std::uint8_t> bmp_file_v5(const Picture& picture);
// Its size, and the file written straight into `out` (which holds that many bytes).
std::size_t bmp_file_v5_size(const Picture& picture);
void write_bmp_file_v5(const Picture& picture, std::uint8_t* out);

}  // namespace tesvo::imaging
