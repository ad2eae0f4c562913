/*
 * Turns a Base64 payload into a new file named after the time in milliseconds. The folder is
 * created first, then the clock value is checked and the payload decoded, and only then are names
 * tried until one is free. A bad payload can therefore leave a new folder behind, but no file.
 */
#include "app/export_file.h"

#include "imaging/base64.h"

namespace tesvo {

using platform::create_folders;
using platform::join_path;
using platform::name_taken_text;
using platform::NewFile;
using platform::write_new_file;
namespace {

constexpr int kMaxNameAttempts = 1000;

}  // namespace

std::string_view export_extension(std::string_view ext) {
  // The result may be a view of the caller's text, which must outlive it.
  if (ext == "jpg" || ext == "mp4" || ext == "webm") return ext;
  return "png";
}

std::string export_file_name(std::uint64_t milliseconds, std::string_view extension) {
  return "tesvo-" + std::to_string(milliseconds) + "." + std::string(extension);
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
  // A time before 1970 would turn into a huge number in the unsigned conversion below.
  if (since_epoch.count() < 0) return Failure{"second time provided was later than self"};
  const auto milliseconds =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());

  auto bytes = imaging::decode_base64_payload(payload);
  if (!bytes) return Failure{bytes.error()};

  for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
    std::string name = export_file_name(milliseconds, extension);
    if (attempt > 1) {
      std::string suffix(1, '-');
      suffix += std::to_string(attempt);
      // Inserts before the dot: "tesvo-5.png" has 11 characters, 11 - 3 - 1 = 7, which gives
      // "tesvo-5-2.png" on the second attempt.
      name.insert(name.size() - extension.size() - 1, suffix);
    }
    const std::string path = join_path(folder, name);
    auto created = write_new_file(path, bytes.value(), access);
    // Only a taken name leads to another attempt; an error ends the export at once.
    if (!created) return Failure{created.error()};
    if (created.value() == NewFile::Written) return path;
  }
  // Reached when the plain name and the suffixes "-2" to "-1000" are all taken.
  return Failure{name_taken_text()};
}

}  // namespace tesvo
