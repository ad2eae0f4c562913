/*
 * Saves a Base64 payload as a new file named after the current time. The folder is created first,
 * then the payload is decoded, then names are tried until one is free, so a bad payload can leave
 * a new folder behind but no file. System failures come back as text built from errno, which has
 * to be read before another call changes it.
 */
#include "imaging/export_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "imaging/base64.h"

namespace tesvo::imaging {
namespace {

constexpr int kMaxNameAttempts = 1000;

// stat follows links, so a link to a folder counts as one; a path that cannot be examined counts
// as no folder.
bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// write may take fewer bytes than asked, so the loop moves on by what was accepted. A call
// interrupted by a signal is repeated with the same bytes.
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

// Anything unknown becomes "png", so no other caller text reaches the file name.
std::string_view export_extension(std::string_view ext) {
  if (ext == "jpg" || ext == "mp4" || ext == "webm") return ext;
  return "png";
}

std::string export_file_name(std::uint64_t milliseconds, std::string_view extension) {
  return "tesvo-" + std::to_string(milliseconds) + "." + std::string(extension);
}

std::string system_error_text(int error_number) {
  // strerror's buffer is shared between threads; exports run on several workers at once.
  char buffer[256];
  // This form of strerror_r returns the text, which need not be stored in `buffer`, so the
  // returned pointer is the one to use.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

// Tries the deepest folder first and climbs only when a parent is missing. For "/a/b/c" with just
// "/a" present, the first mkdir fails, the call for "/a/b" succeeds, and the second mkdir makes
// "c".
Result<Done> create_folders(const std::string& folder) {
  if (folder.empty() || is_directory(folder)) return Done{};
  if (::mkdir(folder.c_str(), 0777) == 0) return Done{};
  int error = errno;
  if (error == ENOENT) {
    // Trailing slashes are dropped so that rfind finds the one before the last name. A slash at
    // position 0 means the parent is the root, which needs no creating.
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

Result<std::string> write_export_file(const std::string& folder, std::string_view payload, std::string_view ext,
                                      FileAccess access) {
  return write_export_file(folder, payload, ext, std::chrono::system_clock::now(), access);
}

Result<std::string> write_export_file(const std::string& folder, std::string_view payload, std::string_view ext,
                                      std::chrono::system_clock::time_point now, FileAccess access) {
  const std::string_view extension = export_extension(ext);
  auto made = create_folders(folder);
  if (!made) return Failure{made.error()};

  const auto since_epoch = now.time_since_epoch();
  // A clock set before 1970 would turn into a huge unsigned number in the name.
  if (since_epoch.count() < 0) return Failure{"second time provided was later than self"};
  const auto milliseconds =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());

  auto bytes = decode_base64_payload(payload);
  if (!bytes) return Failure{bytes.error()};

  for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
    std::string name = export_file_name(milliseconds, extension);
    if (attempt > 1) {
      std::string suffix(1, '-');
      suffix += std::to_string(attempt);
      // Inserts the suffix before the dot: "tesvo-5.png" becomes "tesvo-5-2.png" on the second
      // attempt.
      name.insert(name.size() - extension.size() - 1, suffix);
    }
    const std::string path = join(folder, name);
    // Exclusive creation: a file written earlier in the same millisecond is never replaced.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          access == FileAccess::Owner ? 0600 : 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return Failure{system_error_text(errno)};
    }
    auto written = write_all(fd, bytes.value().data(), bytes.value().size());
    // close can report a write error that was held back, so its result decides success too. The
    // descriptor is closed even after a failed write.
    const int close_error = ::close(fd) == 0 ? 0 : errno;
    if (written && close_error == 0) return path;
    ::unlink(path.c_str());
    return Failure{written ? system_error_text(close_error) : written.error()};
  }
  return Failure{system_error_text(EEXIST)};
}

}  // namespace tesvo::imaging
