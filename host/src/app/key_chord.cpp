/*
 * Turns shortcut text into a chord and back. The parser peels modifier words off the front at each
 * "+", sets their flags in the chord, and hands what remains to the key reader. Writing uses one
 * fixed modifier order, so "Shift+Ctrl+S" is accepted but comes back as "Ctrl+Shift+S".
 */
#include "app/key_chord.h"

namespace tesvo {
namespace {

using platform::KeyChord;

bool* modifier_of(KeyChord& chord, std::string_view name) {
  if (name == "Shift") return &chord.shift;
  if (name == "Ctrl") return &chord.ctrl;
  if (name == "Alt") return &chord.alt;
  if (name == "Super") return &chord.super;
  return nullptr;
}

bool read_key(KeyChord& chord, std::string_view key) {
  if (key == "PrintScreen") {
    chord.key = KeyChord::Key::PrintScreen;
    return true;
  }
  if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') {
    chord.key = KeyChord::Key::Letter;
    chord.code = key[0];
    return true;
  }
  if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') {
    chord.key = KeyChord::Key::Digit;
    chord.code = key[0];
    return true;
  }
  // "F1".."F24", without a leading zero.
  if (key.size() < 2 || key.size() > 3 || key[0] != 'F' || key[1] == '0') return false;
  // For "F12" this gives 1, then 1 * 10 + 2 = 12; the size test above lets at most two digits
  // through.
  int number = 0;
  for (char c : key.substr(1)) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  if (number < 1 || number > 24) return false;
  chord.key = KeyChord::Key::Function;
  chord.code = number;
  return true;
}

}  // namespace

std::optional<KeyChord> parse_key_chord(std::string_view text) {
  KeyChord chord;
  for (;;) {
    const std::size_t plus = text.find('+');
    if (plus == std::string_view::npos) break;
    bool* modifier = modifier_of(chord, text.substr(0, plus));
    // A null pointer means an unknown word, a flag already set a repeated one: "Ctrl+Ctrl+S" ends
    // here at its second word.
    if (!modifier || *modifier) return std::nullopt;
    *modifier = true;
    text.remove_prefix(plus + 1);
  }
  // "Ctrl+" leaves an empty rest, which is refused here.
  if (!read_key(chord, text)) return std::nullopt;
  return chord;
}

std::string key_chord_text(const KeyChord& chord) {
  std::string text;
  if (chord.ctrl) text += "Ctrl+";
  if (chord.alt) text += "Alt+";
  if (chord.shift) text += "Shift+";
  if (chord.super) text += "Super+";
  switch (chord.key) {
    case KeyChord::Key::PrintScreen:
      return text + "PrintScreen";
    case KeyChord::Key::Function:
      return text + "F" + std::to_string(chord.code);
    case KeyChord::Key::Letter:
    case KeyChord::Key::Digit:
      break;
  }
  // The code is cast back to its character, since adding it as a number would print 83 for "S".
  return text + static_cast<char>(chord.code);
}

}  // namespace tesvo
