/*
 * Supplies the Linux side of the platform layer: locating the user's folders, checking private
 * ones, cleaning up temporary files, replacing files atomically, running work on a chosen stack
 * size and turning termination signals into a readable descriptor. Folder lookups start from
 * environment variables, accept only absolute paths and then fall back to defaults. Most functions
 * are independent of each other; the lasting state is the signal pipe, which is created once and
 * then kept for the life of the process.
 */
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include "platform/platform.h"
#include "platform/session.h"

namespace tesvo::platform {

namespace {

// strerror's buffer is shared between threads; the drag-out folder is checked on workers.
std::string os_error(int error_number) {
  char buffer[256];
  // This is the GNU strerror_r, which may return a fixed string and leave the buffer untouched, so
  // its return value is what gets used.
  return std::string(strerror_r(error_number, buffer, sizeof buffer)) + " (os error " + std::to_string(error_number) + ")";
}

std::optional<std::string> home_folder() {
  const char* home = std::getenv("HOME");
  // An unset or relative HOME falls back to the password database, whose answer must be absolute
  // as well.
  if (!home || *home != '/') {
    const passwd* pw = getpwuid(getuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  if (!home || *home != '/') return std::nullopt;
  return std::string(home);
}

}  // namespace

std::optional<std::string> pictures_folder() {
  auto home = home_folder();
  if (!home) return std::nullopt;
  // config_home() cannot be empty here, because its own last resort is the home folder just found.
  std::ifstream dirs(*config_home() + "/user-dirs.dirs");
  // Lines of the form XDG_PICTURES_DIR="$HOME/Obrazy", written by the desktop for the user's language.
  for (std::string line; std::getline(dirs, line);) {
    const std::string key = "XDG_PICTURES_DIR=\"";
    // The size check rejects a line that ends right after the opening quote, which would otherwise
    // pass as the closing one.
    if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    // With the home folder /home/u, "$HOME/Obrazy" becomes /home/u/Obrazy.
    if (value.rfind("$HOME", 0) == 0) value = *home + value.substr(5);
    // A Pictures entry equal to the home folder means the desktop turned the folder off.
    if (!value.empty() && value[0] == '/' && value != *home && value != *home + "/") return value;
  }
  return *home + "/Pictures";
}

std::string temp_folder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp == '/' ? std::string(tmp) : std::string("/tmp");
}

FolderOrError private_folder(const std::string& path) {
  auto error = [&](const std::string& why) {
    return FolderOrError(std::in_place_index<1>, "the folder " + path + " " + why);
  };
  // An existing folder is accepted at this point, but must still pass the owner and mode checks
  // below.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return error("cannot be created: " + os_error(errno));
  // Checked through a descriptor of the folder itself, so what is checked is what is used.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return error(errno == ELOOP || errno == ENOTDIR ? "is not a real folder (a link or a file)"
                                                              : "cannot be opened: " + os_error(errno));
  struct stat st;
  const bool read = ::fstat(fd, &st) == 0;
  ::close(fd);
  if (!read) return error("cannot be read");
  if (st.st_uid != ::geteuid()) return error("belongs to another user");
  // Any group or other permission bit fails: mode 0750 leaves 050 here, while 0700 leaves 0.
  if ((st.st_mode & 077) != 0) return error("is open to other users");
  return FolderOrError(std::in_place_index<0>, path);
}

FolderOrError private_runtime_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/') return private_folder(std::string(runtime) + "/Tesvo");
  return private_folder(temp_folder() + "/Tesvo-" + std::to_string(::geteuid()));
}

// The kernel supplies the user id of the process at the other end of the Unix socket, so the peer
// cannot simply claim one. A failed query counts as a different user.
bool peer_is_this_user(std::intptr_t descriptor) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer)
    return false;
  return peer.uid == ::geteuid();
}

int remove_old_files(const std::string& folder, std::chrono::seconds age) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  // Files modified before this moment are old; one modified exactly then stays.
  const std::time_t before = std::time(nullptr) - static_cast<std::time_t>(age.count());
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strncmp(entry->d_name, "tesvo-", 6) != 0) continue;
    struct stat st;
    // Links are not followed, so a link fails the regular-file test below and is left alone.
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_mtime >= before) continue;
    if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

std::optional<std::string> config_home() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return std::string(xdg);
  auto home = home_folder();
  if (!home) return std::nullopt;
  return *home + "/.config";
}

std::optional<std::string> config_folder(const std::string& identifier) {
  auto folder = config_home();
  if (!folder) return std::nullopt;
  return *folder + "/" + identifier;
}

// Blocks until the work has ended, so the work may refer to the caller's local variables. False
// means that the thread could not be started or joined.
bool run_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  // The new thread deletes this copy after running it; if no thread starts, it is deleted here
  // instead.
  auto* job = new std::function<void()>(work);
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* f = static_cast<std::function<void()>*>(p);
        (*f)();
        delete f;
        return nullptr;
      },
      job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete job;
    return false;
  }
  return pthread_join(thread, nullptr) == 0;
}

bool running_as_root() { return geteuid() == 0; }

const char* system_name() { return "linux"; }

namespace {
std::string errno_text(int code) { return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"; }
}  // namespace

std::optional<std::string> program_path(std::string& error) {
  std::string path(4096, '\0');
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) {
      error = errno_text(errno);
      return std::nullopt;
    }
    // readlink cuts a long path without reporting it, so a completely filled buffer may hold only
    // part. It is doubled, from 4096 to 8192 and so on, until there is room to spare.
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// Returns nothing on success and the error text otherwise. Until the rename, an existing file at
// the path keeps its old content.
Outcome write_file_atomically(const std::string& path, const std::string& bytes) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  // The temporary file sits beside the target because rename works only within one file system.
  std::string temp = path + ".XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errno_text(errno);
  // Takes the error code by value, because close and unlink may overwrite errno.
  auto fail = [&](int code) {
    close(fd);
    unlink(temp.c_str());
    return errno_text(code);
  };
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    // A write may take only part of the data, so the loop continues from where it stopped.
    done += static_cast<std::size_t>(n);
  }
  // The data must be on disk before the name points at it, or a crash could leave an empty file.
  if (fsync(fd) != 0) return fail(errno);
  // mkostemp creates the file readable by its owner alone; this gives it the usual mode for files
  // others may read.
  if (fchmod(fd, 0644) != 0) return fail(errno);
  if (close(fd) != 0) {
    unlink(temp.c_str());
    return errno_text(errno);
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    int code = errno;
    unlink(temp.c_str());
    return errno_text(code);
  }
  if (int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    // Syncing the folder makes the rename itself last through a crash. Its result is ignored,
    // since the new file is already in place.
    fsync(dir);
    close(dir);
  }
  return std::nullopt;
}

}  // namespace tesvo::platform

#include <csignal>
#include <fcntl.h>

namespace tesvo::platform {

namespace {
// Global because a signal handler receives nothing but the signal number; -1 means not created
// yet.
int termination_pipe[2] = {-1, -1};
void on_termination(int) {
  const char byte = 1;
  // write is one of the few calls allowed in a signal handler. The pipe does not block, so a full
  // one cannot hang it, and the unread bytes already there still signal termination.
  [[maybe_unused]] ssize_t n = write(termination_pipe[1], &byte, 1);
}
}  // namespace

// The first call creates the pipe and only then installs the handlers, so they always have a
// descriptor to write to. Later calls return the same read end, which becomes readable after
// SIGTERM, SIGINT or SIGHUP.
int termination_descriptor() {
  if (termination_pipe[0] >= 0) return termination_pipe[0];
  if (pipe2(termination_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  struct sigaction sa = {};
  sa.sa_handler = on_termination;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
  return termination_pipe[0];
}

}  // namespace tesvo::platform
