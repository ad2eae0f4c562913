/*
 * Puts an icon in the notification area and turns what the user does with it into handler calls. A
 * hidden window ties it together: the icon posts its mouse messages there, and the window
 * procedure finds the object through the window's user data and either opens the menu or reports a
 * click. A menu choice returns to the same procedure as WM_COMMAND, which maps it to the item's
 * id. When the task bar announces itself, the icon is added again, so the window must live as long
 * as the icon.
 */
#include "platform/win32/tray_win32.h"

#include "platform/platform.h"
#include "platform/win32/icon_win32.h"
#include "platform/win32/wide_text.h"

namespace tesvo::platform::win32 {
namespace {

constexpr wchar_t kWindowClass[] = L"TesvoTray";
constexpr UINT kIconId = 1;
// Commands count from 1 because TrackPopupMenu returns 0 when nothing was chosen; item 0 is
// command 1, item 1 is command 2.
constexpr UINT kFirstCommand = 1;

}  // namespace

// Any early return drops `tray`, and its destructor frees the handles made so far.
Result<std::unique_ptr<NotifyIcon>> NotifyIcon::create(const TrayDefinition& definition, TrayHandlers handlers,
                                                       HMODULE module, NotifyIconCall notify) {
  if (!module) module = GetModuleHandleW(nullptr);
  std::unique_ptr<NotifyIcon> tray(new NotifyIcon());
  tray->notify_ = notify ? notify : Shell_NotifyIconW;
  tray->icon_ =
      static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(kProgramIconResource), IMAGE_ICON,
                                    GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  if (!tray->icon_) return Failure{kMissingIconText};
  tray->tooltip_ = to_wide(definition.tooltip);
  tray->definition_ = definition;
  tray->handlers_ = std::move(handlers);

  tray->menu_ = CreatePopupMenu();
  if (!tray->menu_) return Failure{platform::system_error_text(static_cast<int>(GetLastError()))};
  const auto& items = tray->definition_.menu;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const UINT state = items[i].enabled ? MF_ENABLED : MF_GRAYED;
    if (!AppendMenuW(tray->menu_, MF_STRING | state, kFirstCommand + i, to_wide(items[i].text).c_str()))
      return Failure{platform::system_error_text(static_cast<int>(GetLastError()))};
  }

  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = window_procedure;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = kWindowClass;
  // The result is not checked: for a second tray the class already exists, and a class that is
  // really absent makes CreateWindowExW fail below.
  RegisterClassExW(&type);
  // A hidden top-level window rather than a message-only one: only top-level windows hear that the task bar
  // was made anew (Explorer restarted), when the icon must be added again.
  tray->window_ =
      CreateWindowExW(0, kWindowClass, L"Tesvo", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, type.hInstance, nullptr);
  if (!tray->window_) return Failure{platform::system_error_text(static_cast<int>(GetLastError()))};
  // Until this is set, `self` is null in the window procedure, so messages sent during creation
  // get default handling.
  SetWindowLongPtrW(tray->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(tray.get()));
  tray->taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  // The task bar's announcement comes from Explorer, which an elevated program would otherwise not hear.
  if (tray->taskbar_created_) ChangeWindowMessageFilterEx(tray->window_, tray->taskbar_created_, MSGFLT_ALLOW, nullptr);
  // A refusal is no failure of create: state() reports waiting until a later add succeeds.
  tray->icon_shown_ = tray->add_icon();
  return tray;
}

bool NotifyIcon::add_icon() {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = kIconId;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = kCallbackMessage;
  data.hIcon = icon_;
  // Copying one character less than the array holds keeps the final zero from `data{}`, so a
  // longer tooltip is cut but still terminated.
  wcsncpy(data.szTip, tooltip_.c_str(), sizeof data.szTip / sizeof data.szTip[0] - 1);
  return notify_(NIM_ADD, &data);
}

// Also runs for a half-built tray, hence the check on each handle. The icon is removed before its
// window, which identifies it to the task bar.
NotifyIcon::~NotifyIcon() {
  if (window_) {
    if (icon_shown_) {
      NOTIFYICONDATAW data{};
      data.cbSize = sizeof data;
      data.hWnd = window_;
      data.uID = kIconId;
      notify_(NIM_DELETE, &data);
    }
    DestroyWindow(window_);
  }
  if (menu_) DestroyMenu(menu_);
  if (icon_) DestroyIcon(icon_);
}

void NotifyIcon::report(TrayIconEvent::Button button) {
  if (handlers_.icon) handlers_.icon(TrayIconEvent{TrayIconEvent::Kind::Click, button, TrayIconEvent::ButtonState::Up});
}

void NotifyIcon::show_menu() {
  POINT at;
  GetCursorPos(&at);
  // The menu closes on a click elsewhere only while its owner is the foreground window.
  SetForegroundWindow(window_);
  const UINT chosen =
      TrackPopupMenu(menu_, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, window_, nullptr);
  // An empty message after the menu closes is the customary partner of SetForegroundWindow;
  // without it the next menu may vanish as soon as it opens.
  PostMessageW(window_, WM_NULL, 0, 0);
  if (chosen) SendMessageW(window_, WM_COMMAND, chosen, 0);
}

LRESULT CALLBACK NotifyIcon::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<NotifyIcon*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self && message == kCallbackMessage) {
    switch (LOWORD(lparam)) {
      case WM_LBUTTONUP:
        if (self->definition_.menu_on_left_release)
          self->show_menu();
        else
          self->report(TrayIconEvent::Button::Left);
        break;
      case WM_RBUTTONUP:
        if (self->definition_.menu_on_right_release)
          self->show_menu();
        else
          self->report(TrayIconEvent::Button::Right);
        break;
    }
    return 0;
  }
  // A high word of zero marks a menu command.
  if (self && message == WM_COMMAND && HIWORD(wparam) == 0) {
    // Command 2 gives index 1; command 0 would wrap round to 4294967295, which the size check
    // below rejects.
    const std::size_t index = LOWORD(wparam) - kFirstCommand;
    const auto& items = self->definition_.menu;
    if (index < items.size() && self->handlers_.menu) self->handlers_.menu(items[index].id);
    return 0;
  }
  // RegisterWindowMessageW gives 0 on failure, which equals WM_NULL; without the zero check, the
  // message show_menu posts would add the icon again.
  if (self && self->taskbar_created_ && message == self->taskbar_created_) {
    self->icon_shown_ = self->add_icon();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace tesvo::platform::win32

namespace tesvo::platform {

Result<std::unique_ptr<TrayIcon>> make_tray_icon(const TrayDefinition& definition, TrayHandlers handlers) {
  auto icon = win32::NotifyIcon::create(definition, std::move(handlers));
  if (!icon) return Failure{icon.error()};
  return std::unique_ptr<TrayIcon>(std::move(icon).value());
}

}  // namespace tesvo::platform
