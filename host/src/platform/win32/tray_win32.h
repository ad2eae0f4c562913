// The notification-area icon through Shell_NotifyIcon: the program's icon, a tooltip, a left-button release
// and a menu on the right button.
#pragma once

#include <windows.h>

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
  // Adds the icon (the program's icon group 32512 of `module`). Made and used on the thread of the message
  // loop; the icon goes when the object goes.
  static imaging::Result<std::unique_ptr<TrayIcon>> create(const std::string& tooltip, std::vector<TrayMenuItem> items,
                                                           TrayHandlers handlers, HMODULE module = nullptr);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  HWND window() const { return window_; }
  HMENU menu() const { return menu_; }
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
};

}  // namespace tesvo::platform::win32
