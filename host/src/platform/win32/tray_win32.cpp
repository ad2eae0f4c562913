#include "platform/win32/tray_win32.h"

#include "platform/platform.h"
#include "platform/win32/icon_win32.h"
#include "platform/win32/wide_text.h"

namespace tesvo::platform::win32 {
namespace {

constexpr wchar_t kWindowClass[] = L"TesvoTray";
constexpr UINT kIconId = 1;
constexpr UINT kFirstCommand = 1;

}  // namespace

std::vector<TrayMenuItem> tesvo_tray_menu() {
  return {{"new", "Nowy screen"}, {"open", "Otwórz Tesvo"}, {"quit", "Zakończ"}};
}

imaging::Result<std::unique_ptr<TrayIcon>> TrayIcon::create(const std::string& tooltip, std::vector<TrayMenuItem> items,
                                                            TrayHandlers handlers, HMODULE module,
                                                            NotifyIconCall notify) {
  if (!module) module = GetModuleHandleW(nullptr);
  std::unique_ptr<TrayIcon> tray(new TrayIcon());
  tray->notify_ = notify ? notify : Shell_NotifyIconW;
  tray->icon_ =
      static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(kProgramIconResource), IMAGE_ICON,
                                    GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  if (!tray->icon_) return imaging::Failure{kMissingIconText};
  tray->tooltip_ = to_wide(tooltip);
  tray->items_ = std::move(items);
  tray->handlers_ = std::move(handlers);

  tray->menu_ = CreatePopupMenu();
  if (!tray->menu_) return imaging::Failure{platform::system_error_text(static_cast<int>(GetLastError()))};
  for (std::size_t i = 0; i < tray->items_.size(); ++i) {
    if (!AppendMenuW(tray->menu_, MF_STRING | MF_ENABLED, kFirstCommand + i, to_wide(tray->items_[i].text).c_str()))
      return imaging::Failure{platform::system_error_text(static_cast<int>(GetLastError()))};
  }

  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = window_procedure;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = kWindowClass;
  RegisterClassExW(&type);
  // A hidden top-level window rather than a message-only one: only top-level windows hear that the task bar
  // was made anew (Explorer restarted), when the icon must be added again.
  tray->window_ =
      CreateWindowExW(0, kWindowClass, L"Tesvo", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, type.hInstance, nullptr);
  if (!tray->window_) return imaging::Failure{platform::system_error_text(static_cast<int>(GetLastError()))};
  SetWindowLongPtrW(tray->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(tray.get()));
  tray->taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  // The task bar's announcement comes from Explorer, which an elevated program would otherwise not hear.
  if (tray->taskbar_created_) ChangeWindowMessageFilterEx(tray->window_, tray->taskbar_created_, MSGFLT_ALLOW, nullptr);
  tray->icon_shown_ = tray->add_icon();
  return tray;
}

bool TrayIcon::add_icon() {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = kIconId;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = kCallbackMessage;
  data.hIcon = icon_;
  wcsncpy(data.szTip, tooltip_.c_str(), sizeof data.szTip / sizeof data.szTip[0] - 1);
  return notify_(NIM_ADD, &data);
}

TrayIcon::~TrayIcon() {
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

void TrayIcon::show_menu() {
  POINT at;
  GetCursorPos(&at);
  // The menu closes on a click elsewhere only while its owner is the foreground window.
  SetForegroundWindow(window_);
  const UINT chosen =
      TrackPopupMenu(menu_, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, window_, nullptr);
  PostMessageW(window_, WM_NULL, 0, 0);
  if (chosen) SendMessageW(window_, WM_COMMAND, chosen, 0);
}

LRESULT CALLBACK TrayIcon::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<TrayIcon*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self && message == kCallbackMessage) {
    switch (LOWORD(lparam)) {
      case WM_LBUTTONUP:
        if (self->handlers_.left_click) self->handlers_.left_click();
        break;
      case WM_RBUTTONUP:
        self->show_menu();
        break;
    }
    return 0;
  }
  if (self && message == WM_COMMAND && HIWORD(wparam) == 0) {
    const std::size_t index = LOWORD(wparam) - kFirstCommand;
    if (index < self->items_.size() && self->handlers_.menu_item) self->handlers_.menu_item(self->items_[index].id);
    return 0;
  }
  if (self && self->taskbar_created_ && message == self->taskbar_created_) {
    self->icon_shown_ = self->add_icon();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace tesvo::platform::win32
