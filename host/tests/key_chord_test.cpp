/*
 * Checks the shortcut notation in both directions: text is parsed into an optional chord and
 * compared with one built by hand, then a chord is written as text and parsed again. Refused text
 * gives an empty optional, so one table can hold good and bad input.
 */
#include "app/key_chord.h"

#include <gtest/gtest.h>

#include <optional>

namespace tesvo {
namespace {

using platform::KeyChord;
using Key = KeyChord::Key;

// For a letter or digit, code is the character itself, such as 'S' or '7'; for a function key it
// is the number, 8 for F8. PrintScreen leaves it 0.
KeyChord keys(bool ctrl, bool alt, bool shift, bool super, Key key, int code = 0) {
  KeyChord chord;
  chord.ctrl = ctrl, chord.alt = alt, chord.shift = shift, chord.super = super;
  chord.key = key;
  chord.code = code;
  return chord;
}

TEST(KeyChord, TheNotationIsReadOnceIntoKeys) {
  const struct {
    const char* text;
    std::optional<KeyChord> want;
  } cases[] = {
      {"PrintScreen", keys(false, false, false, false, Key::PrintScreen)},
      {"Alt+Shift+S", keys(false, true, true, false, Key::Letter, 'S')},
      {"Shift+Alt+S", keys(false, true, true, false, Key::Letter, 'S')},
      {"Ctrl+Shift+S", keys(true, false, true, false, Key::Letter, 'S')},
      {"F8", keys(false, false, false, false, Key::Function, 8)},
      {"F24", keys(false, false, false, false, Key::Function, 24)},
      {"Super+7", keys(false, false, false, true, Key::Digit, '7')},
      {"f8", std::nullopt},
      {"s", std::nullopt},
      {"F0", std::nullopt},
      {"F08", std::nullopt},
      {"F25", std::nullopt},
      {"Alt+Alt+S", std::nullopt},
      {"Control+S", std::nullopt},
      {"Shift+", std::nullopt},
      {"+S", std::nullopt},
      {"Print Screen", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_key_chord(c.text), c.want) << c.text;
}

TEST(KeyChord, ItsTextReadsBackAsTheSameChord) {
  for (const char* text : {"PrintScreen", "Alt+Shift+S", "Ctrl+Shift+S", "F8", "F24", "Ctrl+Alt+Shift+Super+0"}) {
    const auto chord = parse_key_chord(text);
    ASSERT_TRUE(chord) << text;
    EXPECT_EQ(parse_key_chord(key_chord_text(*chord)), chord) << text;
  }
  // Both orders set the same flags, so the typed order is lost and the text comes out with Alt
  // before Shift.
  EXPECT_EQ(key_chord_text(*parse_key_chord("Shift+Alt+S")), "Alt+Shift+S");
}

}  // namespace
}  // namespace tesvo
