#include "platform/win32/hotkeys_win32.h"

#include <vector>

#include "imaging/export_file.h"

namespace tesvo::platform::win32 {
namespace {

constexpr wchar_t kWindowClass[] = L"TesvoHotKeys";

std::vector<std::string_view> split_plus(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '+') {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

std::optional<UINT> key_code(std::string_view key) {
  if (key.size() == 1 && ((key[0] >= 'A' && key[0] <= 'Z') || (key[0] >= '0' && key[0] <= '9')))
    return static_cast<UINT>(key[0]);
  if (key == "PrintScreen") return VK_SNAPSHOT;
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F') {
    int number = 0;
    for (char c : key.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      number = number * 10 + (c - '0');
    }
    if (number >= 1 && number <= 24 && key[1] != '0') return static_cast<UINT>(VK_F1 + number - 1);
  }
  return std::nullopt;
}

std::optional<UINT> modifier_flag(std::string_view name) {
  if (name == "Alt") return MOD_ALT;
  if (name == "Ctrl" || name == "Control") return MOD_CONTROL;
  if (name == "Shift") return MOD_SHIFT;
  if (name == "Super" || name == "Win") return MOD_WIN;
  return std::nullopt;
}

}  // namespace

std::optional<HotKeyChord> parse_shortcut(std::string_view text) {
  const auto parts = split_plus(text);
  HotKeyChord chord;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const auto flag = modifier_flag(parts[i]);
    if (!flag || (chord.modifiers & *flag)) return std::nullopt;
    chord.modifiers |= *flag;
  }
  const auto key = key_code(parts.back());
  if (!key) return std::nullopt;
  chord.key = *key;
  return chord;
}

HotKeys::HotKeys(PressHandler on_press) : on_press_(std::move(on_press)) {
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = window_procedure;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = kWindowClass;
  RegisterClassExW(&type);  // a second instance finds the class registered already
  window_ = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, type.hInstance, nullptr);
  if (window_) SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

HotKeys::~HotKeys() {
  unregister_all();
  if (window_) DestroyWindow(window_);
}

std::optional<std::string> HotKeys::register_shortcut(const std::string& text) {
  const auto chord = parse_shortcut(text);
  if (!chord) return "Unknown shortcut: " + text;
  if (!window_) return std::string("No window for shortcuts");
  // The lowest id not in use: ids of a program must stay below 0xC000, however often the shortcut changes.
  int id = 1;
  while (registered_.count(id)) ++id;
  // MOD_NOREPEAT: a held key is one press, not a stream of captures.
  if (!RegisterHotKey(window_, id, chord->modifiers | MOD_NOREPEAT, chord->key))
    return imaging::system_error_text(static_cast<int>(GetLastError()));
  registered_[id] = text;
  return std::nullopt;
}

std::optional<std::string> HotKeys::unregister_all() {
  std::optional<std::string> first_failure;
  for (const auto& [id, text] : registered_)
    if (!UnregisterHotKey(window_, id) && !first_failure)
      first_failure = imaging::system_error_text(static_cast<int>(GetLastError()));
  registered_.clear();
  return first_failure;
}

LRESULT CALLBACK HotKeys::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_HOTKEY) {
    auto* self = reinterpret_cast<HotKeys*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self) {
      const auto found = self->registered_.find(static_cast<int>(wparam));
      // A copy: the handler may register another shortcut meanwhile.
      if (found != self->registered_.end() && self->on_press_) self->on_press_(std::string(found->second));
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace tesvo::platform::win32
