#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>
#include <cstring>

#include "platform/platform.h"

namespace tesvo::platform {
namespace {

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<Done> write_all(int fd, const std::uint8_t* data, std::size_t size) {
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

namespace {

std::string random_suffix() {
  static std::atomic<unsigned> counter{0};
  std::random_device device;
  char text[32];
  std::snprintf(text, sizeof text, "%08x%04x", device(), counter++ & 0xFFFF);
  return text;
}

// Gives `temp` the name `path` unless that name is taken; never replaces a file.
Result<NewFile> rename_without_replacing(const std::string& temp, const std::string& path) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return NewFile::Written;
  if (errno == EEXIST) return NewFile::NameTaken;
  if (errno != EINVAL && errno != ENOSYS) return Failure{system_error_text(errno)};
  // A file system without that flag: a second hard link, which fails on a taken name too.
  if (::link(temp.c_str(), path.c_str()) == 0) {
    ::unlink(temp.c_str());
    return NewFile::Written;
  }
  if (errno == EEXIST) return NewFile::NameTaken;
  return Failure{system_error_text(errno)};
}

}  // namespace

Result<NewFile> write_new_file(const std::string& path, std::span<const std::uint8_t> bytes, FileAccess access) {
  // Written under a hidden name beside the final one and renamed when complete, so that the final name never
  // shows a truncated file, also when the program is killed while it writes.
  const std::size_t slash = path.rfind('/');
  const std::string temp = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + "." + random_suffix() + ".part";
  {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) return NewFile::NameTaken;
  }
  const int fd =
      ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, access == FileAccess::Owner ? 0600 : 0666);
  if (fd < 0) return Failure{system_error_text(errno)};
  auto written = write_all(fd, bytes.data(), bytes.size());
  // On disk before the name points at it: after a power cut the name must not show an empty file.
  if (written && ::fsync(fd) != 0) written = Failure{system_error_text(errno)};
  const int close_error = ::close(fd) == 0 ? 0 : errno;
  if (!written || close_error != 0) {
    ::unlink(temp.c_str());
    return Failure{written ? system_error_text(close_error) : written.error()};
  }
  auto renamed = rename_without_replacing(temp, path);
  if (!renamed || renamed.value() == NewFile::NameTaken) ::unlink(temp.c_str());
  return renamed;
}

std::string name_taken_text() { return system_error_text(EEXIST); }

}  // namespace tesvo::platform
