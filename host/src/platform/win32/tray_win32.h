// The notification-area icon through Shell_NotifyIcon: the program's icon, a tooltip, a left-button release
// and a menu on the right button.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/result.h"

namespace tesvo::platform::win32 {

struct TrayMenuItem {
  std::string id;
  std::string text;
};

// The menu of the program's tray icon, in its order.
std::vector<TrayMenuItem> tesvo_tray_menu();

struct TrayHandlers {
  std::function<void()> left_click;                      // the left button released over the icon
  std::function<void(const std::string& id)> menu_item;  // an item chosen from the menu
};

inline constexpr char kMissingIconText[] = "brak ikony";

class TrayIcon {
 public:
  using NotifyIconCall = BOOL(WINAPI*)(DWORD message, PNOTIFYICONDATAW data);
  // Adds the icon (the program's icon group 32512 of `module`). Made and used on the thread of the message
  // loop; the icon goes when the object goes. When the task bar refuses the icon (at logon it may not be
  // there yet), the tray stays and adds it once the task bar announces itself. `notify` stands in for
  // Shell_NotifyIconW in tests.
  static imaging::Result<std::unique_ptr<TrayIcon>> create(const std::string& tooltip, std::vector<TrayMenuItem> items,
                                                           TrayHandlers handlers, HMODULE module = nullptr,
                                                           NotifyIconCall notify = nullptr);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  HWND window() const { return window_; }
  HMENU menu() const { return menu_; }
  // False while the task bar has not taken the icon.
  bool icon_shown() const { return icon_shown_; }
  // The message the icon sends its window; lParam carries the mouse message.
  static constexpr UINT kCallbackMessage = WM_APP + 1;

 private:
  TrayIcon() = default;
  bool add_icon();
  void show_menu();
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  HWND window_ = nullptr;
  HMENU menu_ = nullptr;
  HICON icon_ = nullptr;
  std::wstring tooltip_;
  std::vector<TrayMenuItem> items_;
  TrayHandlers handlers_;
  UINT taskbar_created_ = 0;
  NotifyIconCall notify_ = nullptr;
  bool icon_shown_ = false;
};

}  // namespace tesvo::platform::win32
