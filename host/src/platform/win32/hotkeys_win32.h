// System-wide shortcuts through RegisterHotKey: a shortcut text in the notation "Ctrl+Shift+S" in, none or the
// failure's text out; presses arrive as WM_HOTKEY on a message-only window of the registering thread.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tesvo::platform::win32 {

struct HotKeyChord {
  UINT modifiers = 0;  // MOD_ALT, MOD_CONTROL, MOD_SHIFT, MOD_WIN
  UINT key = 0;        // virtual-key code
};

// Modifiers ("Alt", "Ctrl"/"Control", "Shift", "Super"/"Win") joined by "+" before one key: a letter, a digit,
// "F1" to "F24" or "PrintScreen". None for any other text.
std::optional<HotKeyChord> parse_shortcut(std::string_view text);

class HotKeys {
 public:
  using PressHandler = std::function<void(const std::string& shortcut)>;
  // Must be made, used and destroyed on one thread whose message loop runs.
  explicit HotKeys(PressHandler on_press);
  ~HotKeys();
  HotKeys(const HotKeys&) = delete;
  HotKeys& operator=(const HotKeys&) = delete;

  // None once the shortcut is registered; otherwise why not ("Unknown shortcut: ...", or the system's text
  // when another program holds the combination).
  std::optional<std::string> register_shortcut(const std::string& text);
  // Frees every shortcut registered here; the first failure's text, if any.
  std::optional<std::string> unregister_all();

  // The window that receives WM_HOTKEY.
  HWND window() const { return window_; }

 private:
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  PressHandler on_press_;
  HWND window_ = nullptr;
  std::map<int, std::string> registered_;  // hot-key id -> shortcut text
};

}  // namespace tesvo::platform::win32
