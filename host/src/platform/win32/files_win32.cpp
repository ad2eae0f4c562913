/*
 * Creates folders and new files on Windows, joins paths and turns system error numbers into text.
 * Paths arrive as UTF-8 and are converted to UTF-16 for the wide system calls. Failures carry the
 * text of system_error_text, while a file name already in use is an ordinary result that the
 * caller can tell apart.
 */
#include <windows.h>

#include <algorithm>

#include "platform/platform.h"
#include "imaging/utf16.h"

namespace tesvo::platform {
namespace {

using imaging::utf16_to_utf8;
using imaging::utf8_to_utf16;

// wchar_t has 16 bits on Windows, so the UTF-16 units carry over one to one.
std::wstring wide(const std::string& text) {
  const std::u16string converted = utf8_to_utf16(text);
  return std::wstring(converted.begin(), converted.end());
}

bool is_directory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

Result<Done> create_wide_folders(std::wstring folder) {
  while (folder.size() > 1 && is_separator(folder.back())) folder.pop_back();
  if (folder.empty() || is_directory(folder)) return Done{};
  if (CreateDirectoryW(folder.c_str(), nullptr)) return Done{};
  DWORD error = GetLastError();
  if (error == ERROR_PATH_NOT_FOUND) {
    const auto cut = folder.find_last_of(L"\\/");
    // A drive ("C:") or nothing above: no parent to make.
    if (cut != std::wstring::npos && cut > 0 && folder[cut - 1] != L':') {
      auto made = create_wide_folders(folder.substr(0, cut));
      if (!made) return made;
    }
    if (CreateDirectoryW(folder.c_str(), nullptr)) return Done{};
    error = GetLastError();
  }
  // Another process may have made it meanwhile.
  if (is_directory(folder)) return Done{};
  return Failure{system_error_text(static_cast<int>(error))};
}

}  // namespace

// The system's message ends in a line break, which is trimmed before the number is added. Without
// a message only " (os error N)" is left.
std::string system_error_text(int error_number) {
  wchar_t* message = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                     nullptr, static_cast<DWORD>(error_number), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::u16string text;
  if (length > 0 && message) text.assign(message, message + length);
  if (message) LocalFree(message);
  while (!text.empty() && (text.back() == u' ' || (text.back() >= u'\t' && text.back() <= u'\r'))) text.pop_back();
  return utf16_to_utf8(text) + " (os error " + std::to_string(static_cast<DWORD>(error_number)) + ")";
}

std::string join_path(const std::string& folder, const std::string& name) {
  if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) return folder + name;
  return folder + "\\" + name;
}

Result<Done> create_folders(const std::string& folder) { return create_wide_folders(wide(folder)); }

Result<NewFile> write_new_file(const std::string& path, std::span<const std::uint8_t> bytes, FileAccess) {
  const std::wstring wide_path = wide(path);
  // CREATE_NEW checks and creates in one step, so an existing file is never overwritten, even when
  // two writers race for the name.
  HANDLE file = CreateFileW(wide_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return NewFile::NameTaken;
    return Failure{system_error_text(static_cast<int>(error))};
  }
  DWORD error = 0;
  for (std::size_t done = 0; done < bytes.size() && error == 0;) {
    // WriteFile takes a 32-bit count, so large data goes out in pieces of at most 1 GiB: 2.5 GiB
    // takes three writes.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) error = GetLastError();
    done += written;
  }
  if (!CloseHandle(file) && error == 0) error = GetLastError();
  if (error == 0) return NewFile::Written;
  // The incomplete file is this call's own, and it is deleted after closing because the handle
  // shares no delete access.
  DeleteFileW(wide_path.c_str());
  return Failure{system_error_text(static_cast<int>(error))};
}

std::string name_taken_text() { return system_error_text(ERROR_FILE_EXISTS); }

}  // namespace tesvo::platform
