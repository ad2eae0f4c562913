// The narrow seam to the operating system; one implementation folder per system.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace tesvo::platform {

// The user's configuration folder ($XDG_CONFIG_HOME, else ~/.config), or none without a home.
std::optional<std::string> config_home();

// The user's per-program configuration folder (not created here), or none when it cannot be found.
std::optional<std::string> config_folder(const std::string& identifier);

// Runs `work` on a new thread with a stack of `stack_bytes` and waits for it; false when the thread cannot start.
bool run_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

bool running_as_root();

// This system's name as the page knows it: "linux" here, "windows" in win32/.
const char* system_name();

// The user's Pictures folder (the desktop's user-dirs setting, else ~/Pictures), or none without a home.
std::optional<std::string> pictures_folder();

// The folder for temporary files: TMPDIR when set, else /tmp.
std::string temp_folder();

}  // namespace tesvo::platform

namespace tesvo::platform {

// A descriptor that becomes readable when the process is asked to terminate (SIGTERM, SIGINT, SIGHUP),
// so the event loop can end cleanly and the page's storage is written out. -1 when it cannot be set up.
int termination_descriptor();

}  // namespace tesvo::platform
