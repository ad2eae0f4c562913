// The capture shortcut (four fixed choices, the saved one in "shortcut.txt", the default from the snipping
// key), starting with the session, and the settings the page reads.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands.h"

namespace tesvo {

inline constexpr std::array<std::string_view, 4> SHORTCUT_CHOICES = {"PrintScreen", "Alt+Shift+S", "Ctrl+Shift+S",
                                                                     "F8"};
inline constexpr std::string_view kShortcutFileName = "shortcut.txt";
// A saved shortcut is a dozen bytes; a larger file is no saved shortcut and is not read into memory.
inline constexpr std::size_t kShortcutFileLimit = 64 * 1024;

// Byte for byte one of the four choices.
bool is_shortcut_choice(std::string_view text);

// The bytes of "shortcut.txt" as a choice: valid UTF-8, Unicode white space trimmed at both ends.
std::optional<std::string> shortcut_from_file_content(std::string_view bytes);
std::string default_shortcut(bool snipping);

// The path of "shortcut.txt" with its folder created, or the error text.
Result<std::string> shortcut_file_path(Shell& shell);
// True unless the snipping key is shown to be off; here: another program keeps the Print Screen key.
bool query_snipping_enabled(Shell& shell);
// The saved shortcut, else the default.
std::string read_saved_shortcut(Shell& shell);
// Replaces the registered shortcut with this one, or gives the error text.
Result<Done> register_shortcut(Host host, const std::string& text);
// Start-up: the saved (or default) shortcut, else the first of the four choices that can be registered.
void register_startup_shortcut(Host host);

enum class ShortcutEventState { Pressed, Released };
void handle_shortcut_event(Host host, ShortcutEventState state);

// Command bodies.
Json get_settings(Host host);
Result<Done> set_shortcut(Host host, const std::string& shortcut);
Result<Done> set_autostart(Host host, bool enabled);

inline constexpr std::string_view kAutostartFailed = "Nie udało się zmienić autostartu.";

}  // namespace tesvo
