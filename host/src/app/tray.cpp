/*
 * Ties the tray icon's clicks and menu to the host's actions. The ids given to the menu entries
 * come back as plain strings, so both functions must use the same spelling.
 */
#include "app/tray.h"

#include "app/capture.h"
#include "app/lifecycle.h"

namespace tesvo {

TrayDefinition tray_definition() {
  TrayDefinition d;
  d.menu = {{"new", "Nowy screen", true}, {"open", "Otwórz Tesvo", true}, {"quit", "Zakończ", true}};
  d.tooltip = "Tesvo";
  d.menu_on_left_release = false;
  d.menu_on_right_release = true;
  return d;
}

void handle_tray_icon_event(Host host, const TrayIconEvent& event) {
  // Acting on the release alone makes one click count once.
  if (event.kind == TrayIconEvent::Kind::Click && event.button == TrayIconEvent::Button::Left &&
      event.state == TrayIconEvent::ButtonState::Up)
    show_main_window(host.shell);
}

void handle_tray_menu_event(Host host, const std::string& id) {
  if (id == "new")
    begin_shot(host);
  else if (id == "open")
    show_main_window(host.shell);
  else if (id == "quit")
    host.shell.request_exit(0);
}

}  // namespace tesvo
