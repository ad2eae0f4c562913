// The shortcut notation "Alt+Shift+S": modifiers first, then one key, joined by "+". Read here once for every
// system; the platform layer only maps the keys it names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tesvo {

// Modifiers "Shift", "Ctrl", "Alt", "Super", each at most once, then a letter "A".."Z", a digit, "F1".."F24"
// or "PrintScreen". None for any other text.
std::optional<platform::KeyChord> parse_key_chord(std::string_view text);

// The chord in the same notation, modifiers in the order Ctrl, Alt, Shift, Super.
std::string key_chord_text(const platform::KeyChord& chord);

}  // namespace tesvo
