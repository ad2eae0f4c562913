/*
 * Encodes pictures with PngWriter, reads them back with libspng and demands identical pixels. The
 * PngWriterEngines tests run for both deflate engines and skip one that is not available. They
 * cover plain RGBA input, padded BGRA buffers converted in place under three alpha rules, and a
 * stop callback that must leave the writer usable. The plain PngWriter tests check that the
 * separate conversion matches the one done during encoding, and that empty pictures are refused.
 */
#include <gtest/gtest.h>
#include <spng.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imaging/pixel_rows.h"
#include "imaging/png_writer.h"

namespace tesvo::imaging {
namespace {

struct Decoded {
  std::uint32_t width = 0, height = 0;
  std::uint8_t colour_type = 0, bit_depth = 0;
  std::vector<std::uint8_t> rgba;
  std::vector<std::string> chunks;
};

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Decoded by libspng, an independent reader, with checksums verified.
Decoded decode_with_spng(std::span<const std::uint8_t> png) {
  Decoded out;
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_ERROR);
  EXPECT_EQ(spng_set_png_buffer(ctx, png.data(), png.size()), 0);
  spng_ihdr ihdr{};
  EXPECT_EQ(spng_get_ihdr(ctx, &ihdr), 0);
  out.width = ihdr.width;
  out.height = ihdr.height;
  out.colour_type = ihdr.color_type;
  out.bit_depth = ihdr.bit_depth;
  std::size_t size = 0;
  EXPECT_EQ(spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size), 0);
  out.rgba.resize(size);
  int rc = spng_decode_image(ctx, out.rgba.data(), size, SPNG_FMT_RGBA8, 0);
  EXPECT_EQ(rc, 0) << spng_strerror(rc);
  spng_ctx_free(ctx);
  // Walks the chunks from behind the 8-byte signature. A chunk is length, type, data and checksum,
  // so the step is 12 plus the data length; IEND has no data and ends the walk after 12 bytes.
  for (std::size_t at = 8; at + 8 <= png.size();) {
    const std::uint32_t length = be32(png.data() + at);
    out.chunks.emplace_back(reinterpret_cast<const char*>(png.data() + at + 4), 4);
    at += 12 + std::size_t{length};
  }
  return out;
}

// Screen-like content: flat panels, a gradient, sharp edges and a few transparent pixels.
std::vector<std::uint8_t> pattern(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  // The fixed seed gives the same picture on each run, so a failure can be repeated.
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
      const bool panel = (x / 37 + y / 23) % 3 == 0;
      p[0] = panel ? 240 : static_cast<std::uint8_t>(x * 255 / (w ? w : 1));
      p[1] = panel ? 240 : static_cast<std::uint8_t>(y * 7);
      p[2] = static_cast<std::uint8_t>((x ^ y) & 0xFF);
      p[3] = (rng() % 50 == 0) ? static_cast<std::uint8_t>(rng()) : 255;
    }
  return px;
}

// An empty fixture that just carries the engine; its tests run for the values listed in
// INSTANTIATE_TEST_SUITE_P.
class PngWriterEngines : public ::testing::TestWithParam<DeflateEngine> {};

TEST_P(PngWriterEngines, DecodesBackBitExactForOddSizes) {
  if (!deflate_engine_available(GetParam())) GTEST_SKIP() << "engine not built in";
  PngWriter writer(GetParam());
  const struct { std::uint32_t w, h; } sizes[] = {{1, 1}, {3, 2}, {1921, 1081}, {5, 300}, {2, 1}};
  for (const auto& s : sizes) {
    const auto pixels = pattern(s.w, s.h, s.w * 31 + s.h);
    auto png = writer.encode_rgba(pixels.data(), s.w, s.h);
    ASSERT_TRUE(png.ok()) << png.error();
    const Decoded d = decode_with_spng(png.value());
    EXPECT_EQ(d.width, s.w);
    EXPECT_EQ(d.height, s.h);
    EXPECT_EQ(d.colour_type, 6);
    EXPECT_EQ(d.bit_depth, 8);
    // The compressed data must sit in a single IDAT chunk, even for 1921 x 1081 with its 8,306,404
    // bytes of pixels.
    EXPECT_EQ(d.chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    EXPECT_TRUE(d.rgba == pixels) << s.w << "x" << s.h;
  }
}

TEST_P(PngWriterEngines, ConvertsBgraInPlaceWhileEncoding) {
  if (!deflate_engine_available(GetParam())) GTEST_SKIP() << "engine not built in";
  PngWriter writer(GetParam());
  const std::uint32_t w = 37, h = 19;
  // 37 * 4 + 12 = 160 bytes a row, of which 148 are pixels.
  const std::size_t stride = w * 4 + 12;  // padded rows, as a screen image may have
  // The test picture contains no alpha but 0 and 77, so two results describe a rule in full:
  // ZeroBecomesOpaque turns 0 into 255 and leaves 77 alone.
  const struct {
    AlphaRule rule;
    std::uint8_t alpha_zero_becomes, alpha_77_becomes;
  } rules[] = {{AlphaRule::Keep, 0, 77}, {AlphaRule::Opaque, 255, 255}, {AlphaRule::ZeroBecomesOpaque, 255, 77}};
  for (const auto& r : rules) {
    // The fill value marks the padding, so that a write past the pixels of a row can be seen
    // afterwards.
    std::vector<std::uint8_t> screen(stride * h, 0xEE);
    std::vector<std::uint8_t> expected(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        std::uint8_t* s = &screen[y * stride + x * 4];
        const std::uint8_t b = static_cast<std::uint8_t>(x * 5), g = static_cast<std::uint8_t>(y * 9),
                           red = static_cast<std::uint8_t>(x + y), a = (x + y) % 2 ? 0 : 77;
        s[0] = b, s[1] = g, s[2] = red, s[3] = a;
        std::uint8_t* e = &expected[(std::size_t{y} * w + x) * 4];
        e[0] = red, e[1] = g, e[2] = b, e[3] = a == 0 ? r.alpha_zero_becomes : r.alpha_77_becomes;
      }
    auto png = writer.encode_converting(screen.data(), w, h, stride, PixelOrder::Bgra, r.rule);
    ASSERT_TRUE(png.ok()) << png.error();
    EXPECT_TRUE(decode_with_spng(png.value()).rgba == expected);
    // The buffer itself now holds RGBA; the row padding is left alone.
    for (std::uint32_t y = 0; y < h; ++y) {
      // screen has padded rows and expected has none, so they can only be compared row by row.
      EXPECT_EQ(0, std::memcmp(&screen[y * stride], &expected[std::size_t{y} * w * 4], w * 4)) << y;
      EXPECT_EQ(screen[y * stride + w * 4], 0xEE);
    }
  }
}

// The suite also covers the TEST_P that follows, since googletest pairs tests with parameters at
// program start and not in source order.
INSTANTIATE_TEST_SUITE_P(Engines, PngWriterEngines, ::testing::Values(DeflateEngine::Isal, DeflateEngine::Libdeflate),
                         [](const auto& info) { return info.param == DeflateEngine::Isal ? "Isal" : "Libdeflate"; });

TEST_P(PngWriterEngines, AStopEndsTheEncodeAndTheNextOneStillWorks) {
  if (!deflate_engine_available(GetParam())) GTEST_SKIP() << "engine not built in";
  PngWriter writer(GetParam());
  const std::uint32_t w = 640, h = 2000;
  const auto pixels = pattern(w, h, 5);
  int asked = 0;
  bool stop = false;
  // The callback stays with the writer for all three encodes and reads stop by reference, so
  // changing the flag is enough to steer it.
  writer.stop_when([&] {
    ++asked;
    return stop;
  });
  ASSERT_TRUE(writer.encode_rgba(pixels.data(), w, h).ok());
  EXPECT_GT(asked, 1) << "asked between rows, not once per picture";
  stop = true;
  EXPECT_EQ(writer.encode_rgba(pixels.data(), w, h).error(), kStoppedText);
  stop = false;
  auto again = writer.encode_rgba(pixels.data(), w, h);
  ASSERT_TRUE(again.ok()) << again.error();
  // Decoding the picture again shows that the abandoned encode left nothing behind in the writer
  // that spoils the next one.
  EXPECT_TRUE(decode_with_spng(again.value()).rgba == pixels);
}

TEST(PngWriter, StandaloneConversionMatchesTheFusedOne) {
  const std::uint32_t w = 1001, h = 3;
  auto bgra = pattern(w, h, 3);
  // Copied before either conversion runs, because both overwrite their input.
  auto fused = bgra;
  convert_to_rgba_in_place(bgra.data(), w, h, w * 4, PixelOrder::Bgra, AlphaRule::ZeroBecomesOpaque);
  PngWriter writer;
  ASSERT_TRUE(writer.encode_converting(fused.data(), w, h, w * 4, PixelOrder::Bgra, AlphaRule::ZeroBecomesOpaque));
  // Compares the converted buffers, not the PNG. The odd width of 1001 leaves a remainder for code
  // that handles several pixels at a time.
  EXPECT_TRUE(bgra == fused);
}

TEST(PngWriter, RejectsEmptyPictures) {
  PngWriter writer;
  // One real pixel of memory, so the zero dimension is the one thing wrong with these calls.
  std::uint8_t pixel[4] = {};
  EXPECT_EQ(writer.encode_rgba(pixel, 0, 1).error(), "Invalid image dimensions");
  EXPECT_EQ(writer.encode_rgba(pixel, 1, 0).error(), "Invalid image dimensions");
}

}  // namespace
}  // namespace tesvo::imaging
