/*
 * Takes the main window through start-up, close requests, page crashes and a second start. The
 * handlers look windows up in the shell and share the shot flag in the state.
 */
#include "app/lifecycle.h"

#include <algorithm>
#include <cstdio>

#include "app/shortcut_settings.h"
#include "app/tray.h"

namespace tesvo {

bool started_for_tray(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), "--tray") != args.end();
}

Result<Done> setup_host(Host host, const std::vector<std::string>& args) {
  register_startup_shortcut(host);
  const bool for_tray = started_for_tray(args);
  // This comes before the tray is built, so in a normal start the window is already shown if the
  // tray fails.
  if (!for_tray) show_main_window(host.shell);
  Result<TrayIconState> tray = host.shell.build_tray(tray_definition());
  if (!tray) return Failure{tray.error()};
  if (tray.value() == TrayIconState::WaitingForTrayHost) {
    std::fprintf(stderr, "%s\n", kNoTrayHostLine);
    if (for_tray) show_main_window(host.shell);
  }
  return Done{};
}

bool handle_close_request(Shell& shell, AppState& state, WindowHandle& window) {
  window.hide();
  // The frame is restored on the window labelled main, whichever window was asked to close.
  if (WindowHandle* main = shell.window(std::string(kMainWindow))) restore_editor_chrome(*main);
  state.set_shot_in_progress(false);
  return true;
}

void handle_page_crash(Host host) {
  // A crash outside a capture leaves the window as it is, hidden or shown.
  if (host.state.shot_in_progress()) show_editor(host);
}

void handle_second_instance(Shell& shell, const std::vector<std::string>&, const std::string&) {
  show_main_window(shell);
}

void show_main_window(Shell& shell) {
  WindowHandle* w = shell.window(std::string(kMainWindow));
  if (!w) return;
  w->show();
  w->unminimize();
  w->set_focus();
}

void restore_editor_chrome(WindowHandle& main) {
  main.set_always_on_top(false);
  main.set_decorations(true);
  main.set_shadow(true);
  main.set_min_size(kEditorMinSize);
}

}  // namespace tesvo
