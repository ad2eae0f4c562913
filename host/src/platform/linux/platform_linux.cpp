#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include "platform/linux/config_home.h"
#include "platform/platform.h"

namespace tesvo::platform {

namespace {

// strerror's buffer is shared between threads; the drag-out folder is checked on workers.
std::string os_error(int error_number) {
  char buffer[256];
  return std::string(strerror_r(error_number, buffer, sizeof buffer)) + " (os error " + std::to_string(error_number) +
         ")";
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

OpenFolder::OpenFolder(int descriptor, std::string path) : descriptor_(descriptor), path_(std::move(path)) {
  // The magic link jumps to the opened folder itself, whatever now stands at its path.
  const std::string through = "/proc/self/fd/" + std::to_string(descriptor_);
  struct stat direct, linked;
  const bool same = ::fstat(descriptor_, &direct) == 0 && ::stat(through.c_str(), &linked) == 0 &&
                    direct.st_dev == linked.st_dev && direct.st_ino == linked.st_ino;
  reach_ = same ? through : path_;
}

OpenFolder::~OpenFolder() { ::close(descriptor_); }

namespace {

// Why the opened folder `fd` is no private folder of this user, or nullptr when it is one.
const char* not_private(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return "cannot be read";
  if (st.st_uid != ::geteuid()) return "belongs to another user";
  if ((st.st_mode & 077) != 0) return "is open to other users";
  return nullptr;
}

Result<std::shared_ptr<OpenFolder>> folder_error(const std::string& path, const std::string& why) {
  return Failure{"the folder " + path + " " + why};
}

// The folder `name` directly inside the folder `parent`, created (0700) when missing, opened without following a
// link, and checked through that descriptor: what is checked is what is used from then on.
Result<std::shared_ptr<OpenFolder>> open_private_child(int parent, const std::string& name, const std::string& path) {
  if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST)
    return folder_error(path, "cannot be created: " + os_error(errno));
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return folder_error(path, errno == ELOOP || errno == ENOTDIR ? "is not a real folder (a link or a file)"
                                                                 : "cannot be opened: " + os_error(errno));
  if (const char* why = not_private(fd)) {
    ::close(fd);
    return folder_error(path, why);
  }
  return Result<std::shared_ptr<OpenFolder>>(std::make_shared<OpenFolder>(fd, path));
}

Result<std::shared_ptr<OpenFolder>> open_private_in(const std::string& parent_path, const std::string& name) {
  const std::string path = parent_path + "/" + name;
  const int parent = ::open(parent_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return folder_error(path, "cannot be created: " + os_error(errno));
  auto opened = open_private_child(parent, name, path);
  ::close(parent);
  return opened;
}

}  // namespace

Result<std::shared_ptr<OpenFolder>> open_private_folder(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::size_t slash = trimmed.rfind('/');
  if (slash == std::string::npos || slash + 1 == trimmed.size()) return folder_error(path, "is not a folder path");
  return open_private_in(slash == 0 ? "/" : trimmed.substr(0, slash), trimmed.substr(slash + 1));
}

Result<std::shared_ptr<OpenFolder>> open_private_runtime_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || *runtime != '/') return open_private_in(temp_folder(), "Tesvo-" + std::to_string(::geteuid()));
  // The runtime folder must be this user's own: root after a plain su still has the other user's, and that
  // user could put anything under it.
  std::string parent(runtime);
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Failure{"the runtime folder " + parent + " cannot be opened: " + os_error(errno)};
  if (const char* why = not_private(fd)) {
    ::close(fd);
    return Failure{"the runtime folder " + parent + " " + why};
  }
  auto opened = open_private_child(fd, "Tesvo", (parent == "/" ? "" : parent) + "/Tesvo");
  ::close(fd);
  return opened;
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

int remove_old_files(const OpenFolder& folder, std::chrono::seconds age) {
  // A descriptor of its own for the listing: closedir closes it, the folder's stays open.
  const int listing = ::openat(folder.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return 0;
  DIR* dir = ::fdopendir(listing);
  if (!dir) {
    ::close(listing);
    return 0;
  }
  const std::time_t before = std::time(nullptr) - static_cast<std::time_t>(age.count());
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strncmp(entry->d_name, "tesvo-", 6) != 0) continue;
    struct stat st;
    if (::fstatat(folder.descriptor(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_mtime >= before) continue;
    if (::unlinkat(folder.descriptor(), entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

bool remove_in_folder(const OpenFolder& folder, const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return false;
  return ::unlinkat(folder.descriptor(), name.c_str(), 0) == 0;
}

namespace {

// The socket's address through the folder's descriptor: about 40 bytes however long the folder's own path is.
Result<sockaddr_un> socket_address(const OpenFolder& folder, const std::string& name) {
  const std::string path = folder.reach() + "/" + name;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (name.empty() || name.find('/') != std::string::npos || path.size() >= sizeof address.sun_path)
    return Failure{"the socket path " + path + " is too long"};
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

}  // namespace

Result<int> listen_in_folder(const OpenFolder& folder, const std::string& name) {
  auto address = socket_address(folder, name);
  if (!address) return Failure{address.error()};
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address.value()), sizeof address.value()) != 0 ||
      ::listen(fd, 16) != 0) {
    Failure failure{os_error(errno)};
    if (fd >= 0) ::close(fd);
    return failure;
  }
  // The folder keeps others out already; the socket's own mode says the same to anyone who looks.
  ::fchmodat(folder.descriptor(), name.c_str(), 0600, 0);
  return fd;
}

int connect_in_folder(const OpenFolder& folder, const std::string& name) {
  auto address = socket_address(folder, name);
  if (!address) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int rc;
  do rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address.value()), sizeof address.value());
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

Result<std::unique_ptr<InstanceLock>> InstanceLock::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Failure{"the lock file " + path + " cannot be opened: " + os_error(errno)};
  return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
}

InstanceLock::~InstanceLock() { ::close(descriptor_); }

bool InstanceLock::try_take() {
  int rc;
  do rc = ::flock(descriptor_, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  return rc == 0;
}

std::string InstanceLock::record() const {
  char buffer[4096];
  const ssize_t n = ::pread(descriptor_, buffer, sizeof buffer, 0);
  if (n <= 0) return {};
  std::string text(buffer, static_cast<std::size_t>(n));
  // Only a whole record counts: the holder may be writing it just now.
  const std::size_t end = text.find('\n');
  return end == std::string::npos ? std::string() : text.substr(0, end);
}

void InstanceLock::set_record(const std::string& text) {
  const std::string line = text + "\n";
  if (::ftruncate(descriptor_, 0) != 0) return;
  [[maybe_unused]] ssize_t n = ::pwrite(descriptor_, line.data(), line.size(), 0);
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

// glibc returns only the top of each heap on its own; a trim also gives back the free pages inside them.
void return_free_memory() { malloc_trim(0); }

const char* system_name() { return "linux"; }

namespace {
std::string errno_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}
}  // namespace

namespace {

bool valid_utf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    std::uint32_t code = length == 1 ? c : c & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// After an update replaced the program file while it runs, the link names the old file with " (deleted)"
// appended; the installed program is the file that now stands at the path.
Result<std::string> installed_path(std::string link) {
  const std::string deleted = " (deleted)";
  struct stat st;
  if (link.size() > deleted.size() && link.compare(link.size() - deleted.size(), deleted.size(), deleted) == 0 &&
      ::stat(link.c_str(), &st) != 0) {
    link.resize(link.size() - deleted.size());
    if (::stat(link.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return Failure{"Plik programu został usunięty, więc autostart nie ma czego uruchamiać."};
  }
  // The session reads its entries as UTF-8: a path in another encoding would give an entry that starts nothing.
  if (!valid_utf8(link))
    return Failure{
        "Ścieżka programu nie jest zapisana w UTF-8, więc autostart nie może jej zapisać. Przenieś program do folderu "
        "o nazwie bez znaków spoza UTF-8."};
  return link;
}

}  // namespace

Result<std::string> program_path() {
  std::string path(4096, '\0');
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return Failure{errno_text(errno)};
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      return installed_path(std::move(path));
    }
    path.resize(path.size() * 2);
  }
}

// X11 reports the pointer, the screen and window places in physical pixels already.
void use_physical_pixels() {}

Result<Done> write_file_atomically(const std::string& path, const std::string& bytes) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  std::string temp = path + ".XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return Failure{errno_text(errno)};
  auto fail = [&](int code) {
    close(fd);
    unlink(temp.c_str());
    return Result<Done>(Failure{errno_text(code)});
  };
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    done += static_cast<std::size_t>(n);
  }
  // The data must be on disk before the name points at it, or a crash could leave an empty file.
  if (fsync(fd) != 0) return fail(errno);
  if (fchmod(fd, 0644) != 0) return fail(errno);
  if (close(fd) != 0) {
    const int code = errno;
    unlink(temp.c_str());
    return Failure{errno_text(code)};
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    int code = errno;
    unlink(temp.c_str());
    return Failure{errno_text(code)};
  }
  if (int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return Done{};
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
