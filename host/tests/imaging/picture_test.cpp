/*
 * Feeds decode_picture, sniff_picture_format and read_picture_size with images built in memory and
 * compares pixels, error texts and memory peaks. PNG input is written by libpng or put together as
 * a bare header with a valid checksum; BMP input is assembled from a BmpLayout, which can describe
 * a broken file as easily as a good one. A successful decode has to give packed RGBA, 8 bits a
 * channel, top row first. Several tests also pass the optional arguments: a byte budget, an
 * AllocationMeter and a stop callback.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/picture.h"

namespace tesvo::imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A PNG fixture written by libpng from rows in the file's own layout.
Bytes libpng_file(std::uint32_t w, std::uint32_t h, int colour_type, int depth, const std::vector<Bytes>& rows,
                  const std::vector<png_color>& palette = {}, const Bytes& trns = {}, bool interlace = false) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // A lambda without captures converts to libpng's plain function pointer, so the target vector
  // has to travel as the io pointer. libpng hands over the file in many pieces, hence the append.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, w, h, depth, colour_type, interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Palette and transparency must be set before png_write_info, which writes the chunks that stand
  // ahead of the pixel data.
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  if (!trns.empty()) png_set_tRNS(png, info, trns.data(), static_cast<int>(trns.size()), nullptr);
  png_write_info(png, info);
  std::vector<png_bytep> pointers;
  // Only pointers are gathered, so rows must stay alive until the image is written. The cast is
  // there for libpng's signature, which takes non-const rows.
  for (const auto& r : rows) pointers.push_back(const_cast<png_bytep>(r.data()));
  // Takes full rows for interlaced files too: png_write_image picks the pixels of the seven passes
  // itself.
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

TEST(PictureDecoding, PngColourTypesBecomeRgba8) {
  const png_color palette[] = {{10, 20, 30}, {200, 100, 50}, {0, 255, 0}};
  // Packed samples start at the high bits: grey1 0x80 is a 1 and then a 0, giving 255 and 0, and
  // palette4 0x21 is index 2 and then 1. The 16-bit samples repeat one byte, as in 0x1212, so that
  // dropping the low byte and rounding to 8 bits agree on 0x12. In palette-trns the two alpha
  // values belong to the first two palette entries.
  const struct {
    const char* name;
    Bytes file;
    Bytes expected;  // RGBA of a 2x1 picture
  } cases[] = {
      {"rgb8", libpng_file(2, 1, PNG_COLOR_TYPE_RGB, 8, {{1, 2, 3, 4, 5, 6}}), {1, 2, 3, 255, 4, 5, 6, 255}},
      {"rgba8", libpng_file(2, 1, PNG_COLOR_TYPE_RGBA, 8, {{1, 2, 3, 0, 4, 5, 6, 128}}), {1, 2, 3, 0, 4, 5, 6, 128}},
      {"grey8", libpng_file(2, 1, PNG_COLOR_TYPE_GRAY, 8, {{9, 250}}), {9, 9, 9, 255, 250, 250, 250, 255}},
      {"grey-alpha8",
       libpng_file(2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {{9, 0, 250, 77}}),
       {9, 9, 9, 0, 250, 250, 250, 77}},
      {"grey1", libpng_file(2, 1, PNG_COLOR_TYPE_GRAY, 1, {{0x80}}), {255, 255, 255, 255, 0, 0, 0, 255}},
      {"grey16",
       libpng_file(2, 1, PNG_COLOR_TYPE_GRAY, 16, {{0x12, 0x12, 0xEE, 0xEE}}),
       {0x12, 0x12, 0x12, 255, 0xEE, 0xEE, 0xEE, 255}},
      {"rgb16",
       libpng_file(2, 1, PNG_COLOR_TYPE_RGB, 16, {{1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}}),
       {1, 2, 3, 255, 4, 5, 6, 255}},
      {"rgba16",
       libpng_file(2, 1, PNG_COLOR_TYPE_RGBA, 16, {{1, 1, 2, 2, 3, 3, 0, 0, 4, 4, 5, 5, 6, 6, 9, 9}}),
       {1, 2, 3, 0, 4, 5, 6, 9}},
      {"palette",
       libpng_file(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {{1, 2}}, {palette, palette + 3}),
       {200, 100, 50, 255, 0, 255, 0, 255}},
      {"palette-trns",
       libpng_file(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {{0, 1}}, {palette, palette + 3}, {0, 90}),
       {10, 20, 30, 0, 200, 100, 50, 90}},
      {"palette4",
       libpng_file(2, 1, PNG_COLOR_TYPE_PALETTE, 4, {{0x21}}, {palette, palette + 3}),
       {0, 255, 0, 255, 200, 100, 50, 255}},
  };
  for (const auto& c : cases) {
    auto picture = decode_picture(c.file);
    ASSERT_TRUE(picture.ok()) << c.name << ": " << picture.error();
    EXPECT_EQ(picture.value().width, 2u) << c.name;
    EXPECT_EQ(picture.value().height, 1u) << c.name;
    EXPECT_EQ(picture.value().rgba, c.expected) << c.name;
  }
}

TEST(PictureDecoding, InterlacedPng) {
  // Neither 11 nor 9 is a multiple of 8, so the interlace pattern ends in partial blocks on both
  // edges. Red holds the column and green the row (at most 200 each, no wrap), so a pixel put in
  // the wrong place cannot go unnoticed.
  std::vector<Bytes> rows;
  Bytes expected;
  for (int y = 0; y < 9; ++y) {
    Bytes row;
    for (int x = 0; x < 11; ++x) {
      const std::uint8_t px[3] = {static_cast<std::uint8_t>(x * 20), static_cast<std::uint8_t>(y * 25), 7};
      row.insert(row.end(), px, px + 3);
      expected.insert(expected.end(), px, px + 3);
      expected.push_back(255);
    }
    rows.push_back(row);
  }
  auto picture = decode_picture(libpng_file(11, 9, PNG_COLOR_TYPE_RGB, 8, rows, {}, {}, true));
  ASSERT_TRUE(picture.ok()) << picture.error();
  EXPECT_EQ(picture.value().rgba, expected);
}

TEST(PictureDecoding, TruncatedPngFailsCleanly) {
  std::vector<Bytes> rows(64, Bytes(64 * 3));
  for (std::size_t y = 0; y < rows.size(); ++y)
    for (std::size_t i = 0; i < rows[y].size(); ++i) rows[y][i] = static_cast<std::uint8_t>(y * 31 + i * 7);
  const Bytes file = libpng_file(64, 64, PNG_COLOR_TYPE_RGB, 8, rows);
  // Every cut inside the header or the pixel data (the last 16 bytes are the IDAT checksum and IEND).
  for (std::size_t keep : {std::size_t{0} + 8, std::size_t{20}, std::size_t{33}, std::size_t{60}, file.size() / 2,
                           file.size() - 40, file.size() - 21}) {
    // A cut at 8 leaves the signature alone, 20 falls inside IHDR, and 33 ends right after it (8 +
    // 25). The cut 21 bytes from the end loses just the last 5 bytes of compressed data, beyond
    // the 16 of checksum and IEND.
    auto picture = decode_picture(Bytes(file.begin(), file.begin() + static_cast<long>(keep)));
    ASSERT_FALSE(picture.ok()) << keep;
    // rfind with position 0 matches at the start only, so this tests the prefix and leaves the
    // detail after it open.
    EXPECT_EQ(picture.error().rfind("Format error decoding Png: ", 0), 0u) << picture.error();
  }
  Bytes damaged = file;
  // Flips four bits in the middle of the file, inside the compressed data, so at the least the
  // chunk checksum no longer fits.
  damaged[damaged.size() / 2] ^= 0x55;
  EXPECT_FALSE(decode_picture(damaged).ok());
}

// Computes the CRC-32 that PNG chunks carry, one bit at a time. The term 0u - (c & 1) is all ones
// when the low bit is set and zero otherwise, which applies the polynomial without a branch.
std::uint32_t crc32_of(const std::uint8_t* p, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

// Builds 33 bytes: signature and IHDR, big-endian, with no pixel data behind them. The checksum
// has to be right, or a decoder could refuse the file for that instead of judging its dimensions.
Bytes png_header_only(std::uint32_t w, std::uint32_t h) {
  Bytes f = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (std::uint32_t v : {w, h})
    for (int s = 24; s >= 0; s -= 8) f.push_back(static_cast<std::uint8_t>(v >> s));
  // Eight bits a sample and colour type 6 (RGBA), then compression, filter and interlace methods,
  // all 0.
  f.insert(f.end(), {8, 6, 0, 0, 0});
  // A chunk checksum covers the type and the data but not the length, so it runs over 4 + 13 = 17
  // bytes from offset 12.
  const std::uint32_t crc = crc32_of(f.data() + 12, 17);
  for (int s = 24; s >= 0; s -= 8) f.push_back(static_cast<std::uint8_t>(crc >> s));
  return f;
}

// The side 11586 is the first square to pass 512 MiB: 11586 x 11586 x 4 is 536,941,584 bytes
// against 536,870,912, while 11585 would still fit with 536,848,900.
TEST(PictureDecoding, MemoryLimitIsCheckedBeforeDecoding) {
  // 20000 x 20000 RGBA needs about 1.5 GiB; the file holds nothing beyond its header.
  auto huge = decode_picture(png_header_only(20000, 20000));
  ASSERT_FALSE(huge.ok());
  // This file would fail for its missing pixel data as well, so getting the limit text shows which
  // check comes first.
  EXPECT_EQ(huge.error(), "Memory limit exceeded");
  // 11586 x 11586 x 4 is just above 512 MiB.
  EXPECT_EQ(decode_picture(png_header_only(11586, 11586)).error(), "Memory limit exceeded");
  // Below the limit the same header gets as far as the missing pixel data.
  EXPECT_EQ(decode_picture(png_header_only(100, 100)).error().rfind("Format error decoding Png: ", 0), 0u);
  // A smaller budget also covers the decoder's own working memory.
  const Bytes small = libpng_file(2, 1, PNG_COLOR_TYPE_RGB, 8, {{1, 2, 3, 4, 5, 6}});
  // Two pixels need 8 bytes of RGBA, so a budget of 7 is one short for the picture itself. The 100
  // below would hold the picture, so there it is the working memory that goes over.
  EXPECT_EQ(decode_picture(small, 7).error(), "Memory limit exceeded");
  EXPECT_EQ(decode_picture(small, 100).error(), "Memory limit exceeded");
}

TEST(PictureDecoding, FormatIsChosenFromTheFirstBytes) {
  // Near misses stand beside the matches: seven of the eight PNG signature bytes, RIFF followed by
  // WAVE instead of WEBP, and P8 just after P7. They must stay undetermined rather than be taken
  // for the closest format.
  const struct {
    Bytes head;
    const char* error;  // null: decodable format
  } cases[] = {
      {{}, "The image format could not be determined"},
      {{'h', 'e', 'l', 'l', 'o'}, "The image format could not be determined"},
      {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A}, "The image format could not be determined"},
      {{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10}, "The image format Jpeg is not supported"},
      {{'G', 'I', 'F', '8', '9', 'a', 1, 0}, "The image format Gif is not supported"},
      {{'G', 'I', 'F', '8', '7', 'a'}, "The image format Gif is not supported"},
      {{'R', 'I', 'F', 'F', 0x24, 0x10, 0, 0, 'W', 'E', 'B', 'P', 'V'}, "The image format WebP is not supported"},
      {{'R', 'I', 'F', 'F', 0x24, 0x10, 0, 0, 'W', 'A', 'V', 'E'}, "The image format could not be determined"},
      {{'M', 'M', 0, '*'}, "The image format Tiff is not supported"},
      {{'I', 'I', '*', 0}, "The image format Tiff is not supported"},
      {{0, 0, 1, 0, 1, 0}, "The image format Ico is not supported"},
      {{'D', 'D', 'S', ' ', 124}, "The image format Dds is not supported"},
      {{'#', '?', 'R', 'A', 'D', 'I', 'A', 'N', 'C', 'E', '\n'}, "The image format Hdr is not supported"},
      {{0, 0, 0, 0x1C, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f'}, "The image format Avif is not supported"},
      {{0x76, 0x2F, 0x31, 0x01, 2}, "The image format OpenExr is not supported"},
      {{'q', 'o', 'i', 'f'}, "The image format Qoi is not supported"},
      {{'P', '6', '\n'}, "The image format Pnm is not supported"},
      {{'P', '1'}, "The image format Pnm is not supported"},
      {{'P', '7'}, "The image format Pnm is not supported"},
      {{'P', '8'}, "The image format could not be determined"},
      {{'f', 'a', 'r', 'b', 'f', 'e', 'l', 'd', 0}, "The image format Farbfeld is not supported"},
  };
  for (const auto& c : cases) {
    auto picture = decode_picture(c.head);
    ASSERT_FALSE(picture.ok());
    EXPECT_EQ(picture.error(), c.error) << picture_format_name(sniff_picture_format(c.head));
  }
  // These two formats are decodable, and such short heads would fail in the decoder with another
  // text, so they are tested through the sniffer directly.
  EXPECT_EQ(sniff_picture_format(Bytes{'B', 'M', 0}), PictureFormat::Bmp);
  EXPECT_EQ(sniff_picture_format(Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}), PictureFormat::Png);
}

// A BMP file from a header description and its raw pixel rows.
struct BmpLayout {
  // A negative height means that the rows are stored top first.
  std::int32_t width, height;
  std::uint16_t bits;
  // The cases use 0 for plain pixels, 1 for run-length, 3 for bit fields and 6 for bit fields with
  // an alpha mask.
  std::uint32_t compression = 0;
  std::vector<std::uint32_t> masks;    // written after a 40-byte header
  std::vector<std::uint32_t> palette;  // 0x00RRGGBB
  Bytes pixels;                        // rows as stored, padded to 4 bytes
  // A different size moves masks, palette and pixels along, while the header fields keep their
  // 40-byte positions. It must be at least 36, because bmp_file writes up to byte 49 without
  // checking.
  std::uint32_t info_size = 40;
};

// Writes little-endian over bytes that must already exist; it does not grow the vector.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Lays out file header, info header, masks, palette and pixels in that order, and checks nothing,
// so that the tests can ask for invalid files. Fields not set here stay zero from the vector's
// construction.
Bytes bmp_file(const BmpLayout& s) {
  const std::size_t extra = (s.masks.size() + s.palette.size()) * 4;
  Bytes f(14 + s.info_size + extra);
  f[0] = 'B', f[1] = 'M';
  // Must run before the pixels are appended, while the size still equals the pixel offset: 14 + 40
  // = 54 for a plain file, 62 with two palette entries.
  put32(f, 10, static_cast<std::uint32_t>(f.size()));
  put32(f, 14, s.info_size);
  put32(f, 18, static_cast<std::uint32_t>(s.width));
  put32(f, 22, static_cast<std::uint32_t>(s.height));
  f[26] = 1;
  // Only the low byte of the 16-bit field is written, which is enough for the bit counts used
  // here, 32 at most.
  f[28] = static_cast<std::uint8_t>(s.bits);
  put32(f, 30, s.compression);
  // The stated colour count allows a palette shorter than the bit depth could address, such as two
  // entries for 8-bit pixels. Zero stands for the default count.
  put32(f, 46, static_cast<std::uint32_t>(s.palette.size()));
  std::size_t at = 14 + s.info_size;
  for (auto m : s.masks) put32(f, at, m), at += 4;
  for (auto c : s.palette) put32(f, at, c), at += 4;
  f.insert(f.end(), s.pixels.begin(), s.pixels.end());
  // The pixels are in now, so this size is that of the whole file.
  put32(f, 2, static_cast<std::uint32_t>(f.size()));
  return f;
}

TEST(PictureDecoding, BmpVariantsBecomeRgba8) {
  // In the 24-bit case a row is 6 bytes padded to 8, stored blue first and bottom row first, so
  // the stored 7, 8, 9 comes out at the top left as 9, 8, 7. In the 5-5-5 case the bytes 0x00,
  // 0x7C form 0x7C00, a red of 31, which must widen to 255; a plain shift by three would stop at
  // 248. Palette entry 0x0A141E is 10, 20, 30.
  const struct {
    const char* name;
    BmpLayout layout;
    Bytes expected;  // 2x2, top row first
  } cases[] = {
      {"24-bit bottom-up",
       {2, 2, 24, 0, {}, {}, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}},
       {9, 8, 7, 255, 12, 11, 10, 255, 3, 2, 1, 255, 6, 5, 4, 255}},
      {"32-bit top-down ignores the spare byte",
       {2, -2, 32, 0, {}, {}, {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 1, 1, 1, 9}},
       {3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255, 1, 1, 1, 255}},
      {"32-bit bit fields with alpha",
       {2,
        -2,
        32,
        6,
        {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
        {},
        {1, 2, 3, 0, 4, 5, 6, 128, 7, 8, 9, 255, 1, 1, 1, 9}},
       {3, 2, 1, 0, 6, 5, 4, 128, 9, 8, 7, 255, 1, 1, 1, 9}},
      {"16-bit 5-5-5",
       {2, -2, 16, 0, {}, {}, {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xFF, 0x7F}},
       {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}},
      {"16-bit 5-6-5 bit fields",
       {2, -2, 16, 3, {0xF800, 0x07E0, 0x001F}, {}, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0x00, 0x00}},
       {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 0, 0, 255}},
      {"8-bit palette",
       {2, 2, 8, 0, {}, {0x0A141E, 0xC86432}, {1, 0, 0, 0, 0, 1, 0, 0}},
       {10, 20, 30, 255, 200, 100, 50, 255, 200, 100, 50, 255, 10, 20, 30, 255}},
      {"1-bit palette",
       {2, -2, 1, 0, {}, {0x000000, 0xFFFFFF}, {0x80, 0, 0, 0, 0x40, 0, 0, 0}},
       {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
      {"4-bit palette",
       {2, -2, 4, 0, {}, {0x000000, 0x102030, 0x405060}, {0x12, 0, 0, 0, 0x21, 0, 0, 0}},
       {0x10, 0x20, 0x30, 255, 0x40, 0x50, 0x60, 255, 0x40, 0x50, 0x60, 255, 0x10, 0x20, 0x30, 255}},
  };
  for (const auto& c : cases) {
    auto picture = decode_picture(bmp_file(c.layout));
    ASSERT_TRUE(picture.ok()) << c.name << ": " << picture.error();
    EXPECT_EQ(picture.value().width, 2u);
    EXPECT_EQ(picture.value().height, 2u);
    EXPECT_EQ(picture.value().rgba, c.expected) << c.name;
  }
}

TEST(PictureDecoding, DamagedBmpIsRejectedWithItsReason) {
  const Bytes good_pixels = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
  Bytes truncated = bmp_file({2, 2, 24, 0, {}, {}, good_pixels});
  // The lost byte is mere row padding, yet the file already counts as truncated.
  truncated.resize(truncated.size() - 1);
  Bytes bad_offset = bmp_file({2, 2, 24, 0, {}, {}, good_pixels});
  // Adding the 16 bytes of pixel data to this offset gives 0 in 32-bit arithmetic, so a bounds
  // check that wraps would let it pass.
  put32(bad_offset, 10, 0xFFFFFFF0u);
  Bytes header_cut = bmp_file({2, 2, 24, 0, {}, {}, good_pixels});
  // Keeps the 14-byte file header and 16 of the 40 info header bytes.
  header_cut.resize(30);
  // Some files break more than one rule, so the expected text also fixes the order of the checks:
  // the 30000 x 30000 file has no pixels at all, yet must fail on the memory limit and not as
  // truncated. The mask 0x00F0F000 has a gap between its two groups of four bits. The palette
  // index case uses entry 5 of a palette with one colour.
  const struct {
    const char* name;
    Bytes file;
    const char* error;
  } cases[] = {
      {"truncated pixels", truncated, "Format error decoding Bmp: pixel data is truncated"},
      {"offset past the end", bad_offset, "Format error decoding Bmp: pixel data is truncated"},
      {"header cut", header_cut, "Format error decoding Bmp: bitmap header is truncated"},
      {"only the letters", {'B', 'M'}, "Format error decoding Bmp: file header is truncated"},
      {"odd header size", bmp_file({2, 2, 24, 0, {}, {}, good_pixels, 41}),
       "Format error decoding Bmp: unknown bitmap header size"},
      {"zero width", bmp_file({0, 2, 24, 0, {}, {}, {}}), "Format error decoding Bmp: image dimensions are invalid"},
      {"bit count", bmp_file({2, 2, 7, 0, {}, {}, good_pixels}),
       "Format error decoding Bmp: bit count is not supported"},
      {"run-length", bmp_file({2, 2, 8, 1, {}, {0}, good_pixels}),
       "Format error decoding Bmp: run-length compression is not supported"},
      {"palette index", bmp_file({2, -2, 8, 0, {}, {0x000000}, {0, 5, 0, 0, 0, 0, 0, 0}}),
       "Format error decoding Bmp: pixel refers past the palette"},
      {"masks with holes", bmp_file({2, -2, 32, 3, {0x00F0F000, 0x0000FF00, 0xFF}, {}, Bytes(16)}),
       "Format error decoding Bmp: colour masks are not contiguous"},
      {"too large", bmp_file({30000, 30000, 24, 0, {}, {}, {}}), "Memory limit exceeded"},
  };
  for (const auto& c : cases) {
    auto picture = decode_picture(c.file);
    ASSERT_FALSE(picture.ok()) << c.name;
    EXPECT_EQ(picture.error(), c.error) << c.name;
  }
}

TEST(PictureDecoding, NoPictureBufferIsTakenBeforeItsRowsHaveArrived) {
  // 4096 x 4096 RGBA is 64 MiB: one colour, one bit a pixel, the file is a few kilobytes.
  constexpr std::uint32_t kSide = 4096;
  constexpr std::size_t kPicture = std::size_t{kSide} * kSide * 4;
  const Bytes whole =
      libpng_file(kSide, kSide, PNG_COLOR_TYPE_GRAY, 1, std::vector<Bytes>(kSide, Bytes(kSide / 8, 0xFF)));
  // Against a picture of 64 MiB the ceilings are 1 MiB, 48 MiB and 70 MiB. The middle one lets the
  // buffer grow with the rows that came but not to full size; the last has no room for a second
  // copy.
  const struct {
    const char* name;
    Bytes file;
    bool decodes;
    std::size_t most;  // bytes the decode may have held at once
  } cases[] = {
      {"the header alone", png_header_only(kSide, kSide), false, std::size_t{1} << 20},
      {"half of the pixel data", Bytes(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)), false,
       kPicture * 3 / 4},
      {"the whole picture, never twice", whole, true, kPicture + (std::size_t{6} << 20)},
  };
  for (const auto& c : cases) {
    // A fresh meter for each case, as a peak carried over from an earlier decode would spoil the
    // comparison.
    AllocationMeter meter;
    auto picture = decode_picture(c.file, kDecodeMemoryLimit, &meter);
    EXPECT_EQ(picture.ok(), c.decodes) << c.name;
    EXPECT_LE(meter.peak, c.most) << c.name;
    // The decoded picture is still alive at this point, so its finished buffer must no longer be
    // counted by the meter.
    EXPECT_EQ(meter.current, 0u) << c.name;  // every working block given back
    if (picture) {
      EXPECT_EQ(picture.value().rgba, Bytes(kPicture, 0xFF)) << c.name;
    }
  }
}

TEST(PictureDecoding, AStopEndsTheDecodeBetweenRows) {
  // A row of 7 pixels is 21 bytes, which the BMP pads to 24: (21 + 3) / 4 * 4. With 300 rows, ten
  // questions are used up long before the end.
  const std::uint32_t w = 7, h = 300;
  std::vector<Bytes> rows(h, Bytes(w * 3, 0x40));
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"png", libpng_file(w, h, PNG_COLOR_TYPE_RGB, 8, rows)},
      {"interlaced png", libpng_file(w, h, PNG_COLOR_TYPE_RGB, 8, rows, {}, {}, true)},
      {"bmp", bmp_file({7, 300, 24, 0, {}, {}, Bytes(std::size_t{(w * 3 + 3) / 4 * 4} * h, 0x40)})},
  };
  for (const auto& c : cases) {
    int asked = 0;
    // Stopped on the tenth question: well inside the picture.
    auto stopped = decode_picture(c.file, kDecodeMemoryLimit, nullptr, [&] { return ++asked >= 10; });
    ASSERT_FALSE(stopped.ok()) << c.name;
    EXPECT_EQ(stopped.error(), kStoppedText) << c.name;
    // Exactly ten: after the callback has said yes, the decoder must not ask again.
    EXPECT_EQ(asked, 10) << c.name;
    // A callback that keeps answering no must not change the outcome.
    auto whole = decode_picture(c.file, kDecodeMemoryLimit, nullptr, [] { return false; });
    ASSERT_TRUE(whole.ok()) << c.name << ": " << whole.error();
    EXPECT_EQ(whole.value().rgba.size(), std::size_t{w} * h * 4) << c.name;
  }
}

TEST(PictureDecoding, TheSizeIsReadFromTheHeaderAlone) {
  // The good files carry no pixel data, so a size can come from nothing but the header. A height
  // of -5 is reported as 5, and a null error marks a case that has to succeed.
  const struct {
    const char* name;
    Bytes file;
    std::uint32_t width, height;
    const char* error;
  } cases[] = {
      {"png", png_header_only(16384, 8100), 16384, 8100, nullptr},
      {"bmp", bmp_file({7, 5, 24, 0, {}, {}, {}}), 7, 5, nullptr},
      {"top-down bmp", bmp_file({7, -5, 24, 0, {}, {}, {}}), 7, 5, nullptr},
      {"png without IHDR", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 0}, 0, 0,
       "Format error decoding Png: missing or invalid IHDR"},
      {"jpeg", Bytes{0xFF, 0xD8, 0xFF, 0xE0}, 0, 0, "The image format Jpeg is not supported"},
  };
  for (const auto& c : cases) {
    auto size = read_picture_size(c.file);
    if (c.error) {
      ASSERT_FALSE(size) << c.name;
      EXPECT_EQ(size.error(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(size) << c.name << ": " << size.error();
    EXPECT_EQ(size.value().width, c.width) << c.name;
    EXPECT_EQ(size.value().height, c.height) << c.name;
  }
}

}  // namespace
}  // namespace tesvo::imaging
