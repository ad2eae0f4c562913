/*
 * Holds the base64 writer and reader to known pairs, to round trips and to exact error texts. The
 * error cases also fix which fault is named when an input has more than one, and offsets are
 * counted in bytes from 0.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "imaging/base64.h"

namespace tesvo::imaging {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, KnownVectors) {
  const struct {
    const char* plain;
    const char* encoded;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_base64(bytes_of(c.plain)), c.encoded) << c.plain;
    auto decoded = decode_base64_payload(c.encoded);
    ASSERT_TRUE(decoded.ok()) << c.encoded << ": " << decoded.error();
    EXPECT_EQ(decoded.value(), bytes_of(c.plain));
  }
  // These bytes split into the values 62, 63, 62, 63, so both of the alphabet's non-alphanumeric
  // characters are covered.
  EXPECT_EQ(encode_base64(std::vector<std::uint8_t>{0xFB, 0xFF, 0xBF}), "+/+/");
}

TEST(Base64, RandomRoundTripsOfEveryTailLength) {
  // A fixed seed gives the same bytes in each run, so a failure can be repeated.
  std::mt19937 rng(7);
  // The sizes leave remainders 0, 1 and 2 after division by 3, thus no, two or one "=" at the end.
  for (std::size_t size : {1u, 2u, 3u, 4u, 5u, 63u, 64u, 65u, 1000u, 100001u}) {
    std::vector<std::uint8_t> data(size);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    // Text already in the string must survive the append; its 5 characters are the 5 in the size
    // and in the substr below. For 4 bytes the total is 5 + 8 = 13.
    std::string text = "data:";
    append_base64(text, data);
    ASSERT_EQ(text.size(), 5 + base64_encoded_size(size));
    auto decoded = decode_base64_payload(std::string_view(text).substr(5));
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(decoded.value(), data) << size;
  }
}

TEST(Base64, EveryFaultHasItsText) {
  // In "Zh==" one byte needs 6 bits of Z and 2 of h, and the 4 bits left over in h are not zero,
  // so h is refused. "Zm9vYm" has such bits as well but reports its padding, so padding is judged
  // before the last symbol. A single leftover character holds 6 bits, less than a byte, and is a
  // length fault.
  const struct {
    std::string input;
    const char* error;
  } cases[] = {
      {"Zm9v\nYmFy", "Invalid symbol 10, offset 4."},
      {"Zm9vYmFy\n", "Invalid symbol 10, offset 8."},
      {"Zm 9v", "Invalid symbol 32, offset 2."},
      {" Zm9vYmFy", "Invalid symbol 32, offset 0."},
      {"Zm9v-mFy", "Invalid symbol 45, offset 4."},
      {"Zm9v\xc3\xa9mFy", "Invalid symbol 195, offset 4."},
      {"Zg==Zm9v", "Invalid symbol 61, offset 2."},
      {"Zm=v", "Invalid symbol 61, offset 2."},
      {"Z===", "Invalid symbol 61, offset 1."},
      {"Zm9v====", "Invalid symbol 61, offset 4."},
      {"Zm9vZ=", "Invalid symbol 61, offset 5."},
      {"Zm9vZg===", "Invalid symbol 61, offset 6."},
      {"Zh==", "Invalid last symbol 104, offset 1."},
      {"Zm9=", "Invalid last symbol 57, offset 2."},
      {"Zm9vYmE", "Invalid padding"},
      {"Zm9vYm", "Invalid padding"},
      {"Zm8", "Invalid padding"},
      {"Zm9vYm=", "Invalid padding"},
      {"Z", "Invalid input length: 1"},
      {"Zm9vY", "Invalid input length: 5"},
      {"Zm9vYmFyZ", "Invalid input length: 9"},
  };
  for (const auto& c : cases) {
    auto decoded = decode_base64_payload(c.input);
    ASSERT_FALSE(decoded.ok()) << c.input;
    EXPECT_EQ(decoded.error(), c.error) << c.input;
  }
}

}  // namespace
}  // namespace tesvo::imaging
