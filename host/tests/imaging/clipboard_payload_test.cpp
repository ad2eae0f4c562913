/*
 * Checks the two clipboard forms of a picture, a version 5 bitmap and a PNG, against one 3 x 2
 * sample. The bitmap is read at fixed header offsets and then as raw rows, and the file form has
 * to be a 14-byte file header followed by exactly those bytes. File and PNG then go back through
 * decode_picture, which must return the sample's pixels with alpha intact.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/clipboard_payload.h"
#include "imaging/picture.h"

namespace tesvo::imaging {
namespace {

std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// 3 x 2: top row red, half-transparent green, clear blue; bottom row grey shades.
Picture sample() {
  // The blue pixel keeps its colour under alpha 0 and the last pixel has alpha 1, so
  // premultiplying or blanking clear pixels would change the bytes the tests compare.
  return {3, 2, {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 10, 10, 255, 20, 20, 20, 255, 30, 30, 30, 1}};
}

TEST(ClipboardPayload, BitmapV5HeaderFields) {
  const auto bytes = bitmap_v5(sample());
  ASSERT_EQ(bytes.size(), 124u + 3 * 2 * 4);
  const std::uint8_t* h = bytes.data();
  const struct {
    std::size_t offset;
    std::uint32_t value;
    const char* field;
  } fields[] = {
      {0, 124, "bV5Size"},
      {4, 3, "bV5Width"},
      {8, 2, "bV5Height"},
      {16, 3, "bV5Compression"},
      {20, 24, "bV5SizeImage"},
      {24, 0, "bV5XPelsPerMeter"},
      {28, 0, "bV5YPelsPerMeter"},
      {32, 0, "bV5ClrUsed"},
      {36, 0, "bV5ClrImportant"},
      {40, 0x00FF0000, "bV5RedMask"},
      {44, 0x0000FF00, "bV5GreenMask"},
      {48, 0x000000FF, "bV5BlueMask"},
      {52, 0xFF000000, "bV5AlphaMask"},
      {56, 0x73524742, "bV5CSType"},
      {108, 4, "bV5Intent"},
      {112, 0, "bV5ProfileData"},
      {116, 0, "bV5ProfileSize"},
      {120, 0, "bV5Reserved"},
  };
  for (const auto& f : fields) EXPECT_EQ(le32(h + f.offset), f.value) << f.field;
  // These two fields are 16 bits wide, so they stay out of the table: le32 at offset 12 would read
  // both at once, as 0x00200001.
  EXPECT_EQ(le16(h + 12), 1) << "bV5Planes";
  EXPECT_EQ(le16(h + 14), 32) << "bV5BitCount";
  for (std::size_t i = 60; i < 108; ++i) EXPECT_EQ(h[i], 0) << "endpoints and gamma, byte " << i;
}

TEST(ClipboardPayload, BitmapRowsAreBottomUpBgraWithAlphaKept) {
  const auto bytes = bitmap_v5(sample());
  const std::vector<std::uint8_t> pixels(bytes.begin() + 124, bytes.end());
  const std::vector<std::uint8_t> expected = {
      10, 10, 10,  255, 20, 20,  20, 255, 30,  30, 30, 1,  // last row first
      0,  0,  255, 255, 0,  255, 0,  128, 255, 0,  0,  0,
  };
  EXPECT_EQ(pixels, expected);
}

TEST(ClipboardPayload, BmpFileDecodesBackToThePicture) {
  const Picture picture = sample();
  const auto file = bmp_file_v5(picture);
  ASSERT_EQ(file.size(), 14u + 124 + 24);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(le32(file.data() + 2), file.size());
  // 138 is 14 + 124: the pixels follow the header directly, with no masks or palette between.
  EXPECT_EQ(le32(file.data() + 10), 138u);
  EXPECT_EQ(0, std::memcmp(file.data() + 14, bitmap_v5(picture).data(), 124 + 24));
  auto back = decode_picture(file);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back.value().rgba, picture.rgba);
}

TEST(ClipboardPayload, PngIsEncodedAfreshFromThePixels) {
  const Picture picture = sample();
  PngWriter writer;
  auto png = clipboard_png(writer, picture);
  ASSERT_TRUE(png.ok()) << png.error();
  auto back = decode_picture(png.value());
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back.value().width, 3u);
  EXPECT_EQ(back.value().height, 2u);
  EXPECT_EQ(back.value().rgba, picture.rgba);
  // The text is compared whole, so its odd wording is part of what callers get and cannot be
  // tidied on one side alone.
  EXPECT_EQ(clipboard_png(writer, Picture{}).error(),
            "The image or the text that was about the be transferred to/from the clipboard could not be converted "
            "to the appropriate format.");
}

}  // namespace
}  // namespace tesvo::imaging
