// The narrow seam to the operating system; one implementation folder per system.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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

// A private folder held open for the session. Later work goes through the descriptor, never through the path
// again, so a link swapped in for the path or for a folder above it afterwards changes nothing.
class OpenFolder {
 public:
  OpenFolder(int descriptor, std::string path);
  ~OpenFolder();
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  int descriptor() const { return descriptor_; }
  // The path it was opened by: for messages, and for other programs (a drop target) to open its files.
  const std::string& path() const { return path_; }
  // A short path that reaches this very folder through the descriptor ("/proc/self/fd/N"), for calls that
  // only take a path; the plain path where /proc is missing.
  const std::string& reach() const { return reach_; }

 private:
  int descriptor_;
  std::string path_;
  std::string reach_;
};

// Index 0: the opened folder; 1: the error text.
using OpenFolderOrError = std::variant<std::shared_ptr<OpenFolder>, std::string>;

// Creates `path` (0700) when missing; then it must be a real folder (no symbolic link) owned by this user
// that no group or other user may enter, or the error text says which of these fails.
OpenFolderOrError open_private_folder(const std::string& path);

// The user's private folder for the program's run-time files (drag-out files, the single-instance socket):
// "Tesvo" under XDG_RUNTIME_DIR when that is set, which must be this user's and closed to others, else
// "Tesvo-<user id>" in the temporary folder, which other users can write to.
OpenFolderOrError open_private_runtime_folder();

// True when the process at the other end of the connected local socket `descriptor` runs as this user.
bool peer_is_this_user(std::intptr_t descriptor);

// Removes the program's files ("tesvo-...") directly in `folder` that were last changed more than `age` ago;
// only regular files of this user, never following links. Gives how many were removed.
int remove_old_files(const OpenFolder& folder, std::chrono::seconds age);

// Removes the entry `name` (a file or a socket, not a folder) directly in `folder`; false when none was removed.
bool remove_in_folder(const OpenFolder& folder, const std::string& name);

// A local stream socket named `name` in `folder`: listening (its descriptor) or connected (its descriptor,
// -1 when nobody listens there). The address goes through the folder's descriptor, so a long folder path
// is no obstacle. On failure `error` holds the system's text.
int listen_in_folder(const OpenFolder& folder, const std::string& name, std::string& error);
int connect_in_folder(const OpenFolder& folder, const std::string& name);

// The lock that makes one running instance per configuration folder, whatever the environment says
// otherwise (another XDG_RUNTIME_DIR after su, over ssh, from cron). It also records where the holder listens.
class InstanceLock {
 public:
  // Opens (creating) the lock file; nullptr with `error` set when it cannot.
  static std::unique_ptr<InstanceLock> open(const std::string& path, std::string& error);
  ~InstanceLock();
  // True when this process holds the lock now (kept until the process ends); false while another holds it.
  bool try_take();
  // What the holder recorded (the path of its socket), or "" before it has.
  std::string record() const;
  void set_record(const std::string& text);

 private:
  explicit InstanceLock(int descriptor) : descriptor_(descriptor) {}
  int descriptor_;
};

}  // namespace tesvo::platform

namespace tesvo::platform {

// A descriptor that becomes readable when the process is asked to terminate (SIGTERM, SIGINT, SIGHUP),
// so the event loop can end cleanly and the page's storage is written out. -1 when it cannot be set up.
int termination_descriptor();

}  // namespace tesvo::platform
