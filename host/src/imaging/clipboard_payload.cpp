/*
 * Turns a decoded RGBA picture into the bytes of a clipboard format. The PNG goes through the
 * caller's writer, while both bitmap forms share one routine that writes the header and the pixels
 * into a buffer the caller has sized. The .bmp form puts 14 more bytes in front of that same
 * output.
 */
#include "imaging/clipboard_payload.h"

#include <cstring>

#include "imaging/png_writer.h"

namespace tesvo::imaging {
namespace {

void put_u16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
// Writes the lowest byte first whatever the machine's own byte order.
void put_u32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

constexpr std::uint32_t kBitfields = 3;
constexpr std::uint32_t kSrgb = 0x73524742;  // 'sRGB'
constexpr std::uint32_t kIntentImages = 4;

// Expects `rgba` to hold width * height * 4 bytes and `out` to have room for the header as well. A
// 2 by 1 picture takes 124 + 8 = 132 bytes.
void write_bitmap_v5(const Picture& picture, std::uint8_t* out) {
  const std::size_t row = std::size_t{picture.width} * 4;
  // Header fields not set below must read as zero, and the buffer may come from a caller that did
  // not clear it.
  std::memset(out, 0, kBitmapV5HeaderSize);
  put_u32(out + 0, kBitmapV5HeaderSize);
  put_u32(out + 4, picture.width);
  put_u32(out + 8, picture.height);  // positive: bottom-up rows
  put_u16(out + 12, 1);
  put_u16(out + 14, 32);
  put_u32(out + 16, kBitfields);
  put_u32(out + 20, static_cast<std::uint32_t>(row * picture.height));
  put_u32(out + 40, 0x00FF0000);  // red
  put_u32(out + 44, 0x0000FF00);  // green
  put_u32(out + 48, 0x000000FF);  // blue
  put_u32(out + 52, 0xFF000000);  // alpha
  put_u32(out + 56, kSrgb);
  put_u32(out + 108, kIntentImages);
  std::uint8_t* pixels = out + kBitmapV5HeaderSize;
  for (std::size_t y = 0; y < picture.height; ++y) {
    // With 3 rows, the first one written is source row 2.
    const std::uint8_t* src = picture.rgba.data() + (picture.height - 1 - y) * row;
    std::uint8_t* dst = pixels + y * row;
    for (std::size_t x = 0; x < row; x += 4) {
      // Red and blue change places to match the masks above: blue has the lowest mask, so it is
      // the first byte in memory.
      dst[x] = src[x + 2];
      dst[x + 1] = src[x + 1];
      dst[x + 2] = src[x];
      dst[x + 3] = src[x + 3];
    }
  }
}

}  // namespace

// The writer's own error is replaced by the fixed conversion text.
Result<std::span<const std::uint8_t>> clipboard_png(PngWriter& writer, const Picture& picture) {
  auto png = writer.encode_rgba(picture.rgba.data(), picture.width, picture.height);
  if (!png) return Failure{kClipboardConversionText};
  return png.value();
}

std::vector<std::uint8_t> bitmap_v5(const Picture& picture) {
  std::vector<std::uint8_t> out(kBitmapV5HeaderSize + picture.rgba.size());
  write_bitmap_v5(picture, out.data());
  return out;
}

std::size_t bmp_file_v5_size(const Picture& picture) {
  return kBitmapFileHeaderSize + kBitmapV5HeaderSize + picture.rgba.size();
}

void write_bmp_file_v5(const Picture& picture, std::uint8_t* out) {
  std::memset(out, 0, kBitmapFileHeaderSize);
  out[0] = 'B';
  out[1] = 'M';
  put_u32(out + 2, static_cast<std::uint32_t>(bmp_file_v5_size(picture)));
  // The pixels start at byte 14 + 124 = 138.
  put_u32(out + 10, kBitmapFileHeaderSize + kBitmapV5HeaderSize);
  write_bitmap_v5(picture, out + kBitmapFileHeaderSize);
}

std::vector<std::uint8_t> bmp_file_v5(const Picture& picture) {
  std::vector<std::uint8_t> out(bmp_file_v5_size(picture));
  // Only a size that wrapped around could be shorter than the headers; GCC cannot rule that out on its own.
  if (out.size() < kBitmapFileHeaderSize + kBitmapV5HeaderSize) return {};
  write_bmp_file_v5(picture, out.data());
  return out;
}

}  // namespace tesvo::imaging
