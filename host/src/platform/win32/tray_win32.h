// The notification-area icon through Shell_NotifyIcon: the program's icon, a tooltip, and on a button's
// release the menu or an event, as the definition says.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tesvo::platform::win32 {

class NotifyIcon : public TrayIcon {
 public:
  using NotifyIconCall = BOOL(WINAPI*)(DWORD message, PNOTIFYICONDATAW data);
  // Adds the icon (the program's icon group 32512 of `module`). Made and used on the thread of the message
  // loop; the icon goes when the object goes. When the task bar refuses the icon (at logon it may not be
  // there yet), the tray stays and adds it once the task bar announces itself. `notify` stands in for
  // Shell_NotifyIconW in tests.
  static Result<std::unique_ptr<NotifyIcon>> create(const TrayDefinition& definition, TrayHandlers handlers,
                                                    HMODULE module = nullptr, NotifyIconCall notify = nullptr);
  ~NotifyIcon() override;
  NotifyIcon(const NotifyIcon&) = delete;
  NotifyIcon& operator=(const NotifyIcon&) = delete;

  TrayIconState state() const override {
    return icon_shown_ ? TrayIconState::Shown : TrayIconState::WaitingForTrayHost;
  }

  HWND window() const { return window_; }
  HMENU menu() const { return menu_; }
  // The message the icon sends its window; lParam carries the mouse message.
  static constexpr UINT kCallbackMessage = WM_APP + 1;

 private:
  NotifyIcon() = default;
  bool add_icon();
  void show_menu();
  void report(TrayIconEvent::Button button);
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  HWND window_ = nullptr;
  HMENU menu_ = nullptr;
  HICON icon_ = nullptr;
  std::wstring tooltip_;
  TrayDefinition definition_;
  TrayHandlers handlers_;
  UINT taskbar_created_ = 0;
  NotifyIconCall notify_ = nullptr;
  bool icon_shown_ = false;
};

}  // namespace tesvo::platform::win32
