/*
 * Makes folders and new files through POSIX calls. Folder creation tries the target first and
 * climbs to its parents only when one is missing. A file is created, filled and closed in turn,
 * and unlinked if a step after its creation fails.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "imaging/export_file.h"
#include "imaging/file_system.h"

namespace tesvo::imaging {
namespace {

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<Done> write_all(int fd, const std::uint8_t* data, std::size_t size) {
  // write may take fewer bytes than asked, so the loop advances by what it took. EINTR means that
  // nothing was written, and the same part is tried again.
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failure{system_error_text(errno)};
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return Done{};
}

}  // namespace

std::string system_error_text(int error_number) {
  // strerror's buffer is shared between threads; exports run on several workers at once.
  char buffer[256];
  // This is the GNU form, which returns the text and may leave `buffer` untouched.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

std::string join_path(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

Result<Done> create_folders(const std::string& folder) {
  if (folder.empty() || is_directory(folder)) return Done{};
  if (::mkdir(folder.c_str(), 0777) == 0) return Done{};
  int error = errno;
  if (error == ENOENT) {
    std::string parent = folder;
    while (!parent.empty() && parent.back() == '/') parent.pop_back();
    const auto slash = parent.rfind('/');
    // For "/a/b" the parent is "/a". The climb ends at the root, or at a relative name without a
    // slash.
    if (slash != std::string::npos && slash > 0) {
      auto made = create_folders(parent.substr(0, slash));
      if (!made) return made;
    }
    if (::mkdir(folder.c_str(), 0777) == 0) return Done{};
    error = errno;
  }
  // Another process may have made it meanwhile.
  if (is_directory(folder)) return Done{};
  return Failure{system_error_text(error)};
}

Result<NewFile> write_new_file(const std::string& path, std::span<const std::uint8_t> bytes, FileAccess access) {
  // O_EXCL makes the test for an existing file and the creation one step. The process's umask
  // still applies to the mode.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, access == FileAccess::Owner ? 0600 : 0666);
  if (fd < 0) {
    if (errno == EEXIST) return NewFile::NameTaken;
    return Failure{system_error_text(errno)};
  }
  auto written = write_all(fd, bytes.data(), bytes.size());
  // Closing can report a late write error, so its result counts too. errno is saved here because
  // unlink may change it.
  const int close_error = ::close(fd) == 0 ? 0 : errno;
  if (written && close_error == 0) return NewFile::Written;
  ::unlink(path.c_str());
  return Failure{written ? system_error_text(close_error) : written.error()};
}

std::string name_taken_text() { return system_error_text(EEXIST); }

}  // namespace tesvo::imaging
