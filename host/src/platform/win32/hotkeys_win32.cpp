#include "platform/win32/hotkeys_win32.h"

#include <optional>

#include "platform/platform.h"

namespace tesvo::platform::win32 {
namespace {

constexpr wchar_t kWindowClass[] = L"TesvoHotKeys";

}  // namespace

HotKeyChord hot_key_of(const KeyChord& chord) {
  HotKeyChord out;
  if (chord.alt) out.modifiers |= MOD_ALT;
  if (chord.ctrl) out.modifiers |= MOD_CONTROL;
  if (chord.shift) out.modifiers |= MOD_SHIFT;
  if (chord.super) out.modifiers |= MOD_WIN;
  switch (chord.key) {
    case KeyChord::Key::PrintScreen:
      out.key = VK_SNAPSHOT;
      break;
    case KeyChord::Key::Function:
      out.key = static_cast<UINT>(VK_F1 + chord.code - 1);
      break;
    case KeyChord::Key::Letter:  // the virtual-key codes of letters and digits are their upper-case ASCII
    case KeyChord::Key::Digit:
      out.key = static_cast<UINT>(chord.code);
      break;
  }
  return out;
}

HotKeys::HotKeys(PressHandler on_press) : on_press_(std::move(on_press)) {
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = window_procedure;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = kWindowClass;
  RegisterClassExW(&type);  // a second instance finds the class registered already
  window_ = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, type.hInstance, nullptr);
  // The window keeps this object's address, so the object must not move. Messages sent during
  // creation arrive before this is set, and go to DefWindowProcW.
  if (window_) SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

HotKeys::~HotKeys() {
  // Must come before DestroyWindow, because the hot keys are released through the window's handle.
  unregister_all();
  if (window_) DestroyWindow(window_);
}

Result<int> HotKeys::register_shortcut(const KeyChord& chord) {
  if (!window_) return Failure{"No window for shortcuts"};
  // The lowest id not in use: ids of a program must stay below 0xC000, however often the shortcut changes.
  int id = 1;
  while (registered_.count(id)) ++id;
  const HotKeyChord keys = hot_key_of(chord);
  // MOD_NOREPEAT: a held key is one press, not a stream of captures.
  if (!RegisterHotKey(window_, id, keys.modifiers | MOD_NOREPEAT, keys.key))
    return Failure{platform::system_error_text(static_cast<int>(GetLastError()))};
  registered_.insert(id);
  return id;
}

Result<Done> HotKeys::unregister_all() {
  std::optional<std::string> first_failure;
  for (int id : registered_)
    if (!UnregisterHotKey(window_, id) && !first_failure)
      first_failure = platform::system_error_text(static_cast<int>(GetLastError()));
  registered_.clear();
  if (first_failure) return Failure{*first_failure};
  return Done{};
}

LRESULT CALLBACK HotKeys::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_HOTKEY) {
    auto* self = reinterpret_cast<HotKeys*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self) {
      const int id = static_cast<int>(wparam);
      if (self->registered_.count(id) && self->on_press_) self->on_press_(id);
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace tesvo::platform::win32
