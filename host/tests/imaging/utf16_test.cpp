#include <gtest/gtest.h>

#include "imaging/utf16.h"

namespace tesvo::imaging {
namespace {

TEST(Utf16, PolishLettersAndAstralCharactersRoundTrip) {
  const struct {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"C:\\Users\\Użytkownik\\Obrazy", u"C:\\Users\\U\u017Cytkownik\\Obrazy"},
      {"Zażółć gęślą jaźń", u"Za\u017C\u00F3\u0142\u0107 g\u0119\u015Bl\u0105 ja\u017A\u0144"},
      {"\xF0\x9F\x93\xB7", u"\U0001F4F7"},  // a camera, outside the basic plane
      {"\xE2\x82\xAC", u"\u20AC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(utf16_to_utf8(c.utf16), c.utf8) << c.utf8;
  }
}

TEST(Utf16, BrokenInputBecomesReplacementCharacters) {
  const struct {
    std::string utf8;
    std::u16string utf16;
  } to_wide[] = {
      {"a\xFF"
       "b",
       u"a\uFFFDb"},
      {"\xC3", u"\uFFFD"},              // cut short at the end
      {"\xC3(", u"\uFFFD("},            // a continuation that is not one
      {"\xC0\xAF", u"\uFFFD\uFFFD"},    // overlong "/"
      {"\xE0\x80\xAF", u"\uFFFD"},      // overlong three-byte form
      {"\xED\xA0\x80", u"\uFFFD"},      // a surrogate written in UTF-8
      {"\xF4\x90\x80\x80", u"\uFFFD"},  // past U+10FFFF
  };
  for (const auto& c : to_wide) EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16);

  const std::u16string lone_high = u"x\xD800y", lone_low = u"\xDC00", reversed = u"\xDC00\xD800";
  EXPECT_EQ(utf16_to_utf8(lone_high), "x\xEF\xBF\xBDy");
  EXPECT_EQ(utf16_to_utf8(lone_low), "\xEF\xBF\xBD");
  EXPECT_EQ(utf16_to_utf8(reversed), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tesvo::imaging
