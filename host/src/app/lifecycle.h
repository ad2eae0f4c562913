// Start-up decisions and window lifecycle of the host, written against the shell interface.
#pragma once

#include <string>
#include <vector>

#include "app/commands.h"

namespace tesvo {

// Only an argument exactly equal to "--tray" counts, the program path included.
bool started_for_tray(const std::vector<std::string>& args);

// Runs once when the event loop is ready: registers the capture shortcut, shows the window unless started for
// the tray, and builds the tray. A failure stops the program with its text. Without a tray host the program
// goes on, says so in one line and shows the window even for the tray, which is then the only way back.
Result<Done> setup_host(Host host, const std::vector<std::string>& args);

// A close request: the window is hidden instead, the editor frame restored and the capture cycle ended.
// Returns true: the close is always prevented.
bool handle_close_request(Shell& shell, AppState& state, WindowHandle& window);

// The page's render process crashed and the page loads again: a capture cycle it was in is ended, since no page
// will end it, and the window gets its editor form back.
void handle_page_crash(Host host);

void handle_second_instance(Shell& shell, const std::vector<std::string>& args, const std::string& cwd);
void show_main_window(Shell& shell);
void restore_editor_chrome(WindowHandle& main);

}  // namespace tesvo
