// System-wide shortcuts through RegisterHotKey: a key chord in, its hot-key id or the failure's text out;
// presses arrive as WM_HOTKEY on a message-only window of the registering thread.
#pragma once

#include <windows.h>

#include <functional>
#include <set>
#include <string>

#include "platform/platform.h"

namespace tesvo::platform::win32 {

struct HotKeyChord {
  UINT modifiers = 0;  // MOD_ALT, MOD_CONTROL, MOD_SHIFT, MOD_WIN
  UINT key = 0;        // virtual-key code
};

// The chord's modifier flags and virtual-key code.
HotKeyChord hot_key_of(const KeyChord& chord);

class HotKeys {
 public:
  // Called with the id that `register_shortcut` gave.
  using PressHandler = std::function<void(int id)>;
  // Must be made, used and destroyed on one thread whose message loop runs.
  explicit HotKeys(PressHandler on_press);
  ~HotKeys();
  HotKeys(const HotKeys&) = delete;
  HotKeys& operator=(const HotKeys&) = delete;

  // The registration's id; otherwise why not (the system's text when another program holds the combination).
  Result<int> register_shortcut(const KeyChord& chord);
  // Frees every shortcut registered here; the first failure's text, if any.
  Result<Done> unregister_all();

  // The window that receives WM_HOTKEY.
  HWND window() const { return window_; }

 private:
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  PressHandler on_press_;
  HWND window_ = nullptr;
  std::set<int> registered_;  // hot-key ids
};

}  // namespace tesvo::platform::win32
