// The narrow seam to the operating system; one implementation folder per system.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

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

// Index 0: a folder's path; 1: the error text.
using FolderOrError = std::variant<std::string, std::string>;

// The user's private folder for the program's run-time files (drag-out files, the single-instance socket):
// "Tesvo" under XDG_RUNTIME_DIR when that is set, else "Tesvo-<user id>" in the temporary folder, which
// other users can write to. Created and checked by `private_folder`.
FolderOrError private_runtime_folder();

// Creates `path` (0700) when missing; then it must be a real folder (no symbolic link) owned by this user
// that no group or other user may enter, or the error text says which of these fails.
FolderOrError private_folder(const std::string& path);

// True when the process at the other end of the connected local socket `descriptor` runs as this user.
bool peer_is_this_user(std::intptr_t descriptor);

// Removes the program's files ("tesvo-...") directly in `folder` that were last changed more than `age` ago;
// only regular files of this user, never following links. Gives how many were removed.
int remove_old_files(const std::string& folder, std::chrono::seconds age);

}  // namespace tesvo::platform

namespace tesvo::platform {

// A descriptor that becomes readable when the process is asked to terminate (SIGTERM, SIGINT, SIGHUP),
// so the event loop can end cleanly and the page's storage is written out. -1 when it cannot be set up.
int termination_descriptor();

}  // namespace tesvo::platform
