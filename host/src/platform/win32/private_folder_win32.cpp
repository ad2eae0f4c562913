// The user's private folder for drag-out files, the check of a local connection's other end, and the clean-up
// of old drag-out files. The user's temporary folder is private on Windows already; what is checked here is
// that the folder used is a real folder of this user, so a link or another user's folder is never written into.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cwchar>
#include <vector>

#include "platform/platform.h"
#include "platform/platform.h"
#include "platform/win32/wide_text.h"

namespace tesvo::platform {

namespace {

std::string last_error_text() { return platform::system_error_text(static_cast<int>(GetLastError())); }

std::vector<BYTE> token_information(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
  DWORD size = 0;
  GetTokenInformation(token, kind, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size == 0 || !GetTokenInformation(token, kind, buffer.data(), size, &size)) return {};
  return buffer;
}

// The user of a process's token, and the owner it gives what it creates: an elevated administrator's files
// belong to the Administrators group, not to the user.
struct TokenIdentity {
  std::vector<BYTE> user;
  std::vector<BYTE> owner;
  PSID user_sid() const { return user.empty() ? nullptr : reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid; }
  PSID owner_sid() const { return owner.empty() ? nullptr : reinterpret_cast<const TOKEN_OWNER*>(owner.data())->Owner; }
};

TokenIdentity identity_of(HANDLE process) {
  TokenIdentity identity;
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return identity;
  identity.user = token_information(token, TokenUser);
  identity.owner = token_information(token, TokenOwner);
  CloseHandle(token);
  return identity;
}

const TokenIdentity& this_user() {
  static const TokenIdentity identity = identity_of(GetCurrentProcess());
  return identity;
}

bool same_sid(PSID a, PSID b) { return a && b && IsValidSid(a) && IsValidSid(b) && EqualSid(a, b); }

bool owned_by_this_user(HANDLE object) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS)
    return false;
  const bool ours = same_sid(owner, this_user().user_sid()) || same_sid(owner, this_user().owner_sid());
  LocalFree(descriptor);
  return ours;
}

// Opens the entry itself, never what a link or junction points to.
HANDLE open_entry(const std::wstring& path, DWORD access) {
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// A new folder that only this user (and the system) may enter, whatever the parent would hand down.
bool create_private_directory(const std::wstring& path) {
  LPWSTR user = nullptr;
  if (!this_user().user_sid() || !ConvertSidToStringSidW(this_user().user_sid(), &user))
    return CreateDirectoryW(path.c_str(), nullptr);
  const std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(user) + L")(A;OICI;FA;;;SY)";
  LocalFree(user);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    return CreateDirectoryW(path.c_str(), nullptr);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  const BOOL made = CreateDirectoryW(path.c_str(), &attributes);
  const DWORD error = GetLastError();
  LocalFree(descriptor);
  SetLastError(error);
  return made;
}

}  // namespace

const char* system_name() { return "windows"; }

OpenFolder::OpenFolder(int descriptor, std::string path)
    : descriptor_(descriptor), path_(std::move(path)), reach_(path_) {}

OpenFolder::~OpenFolder() {
  if (descriptor_ != -1) CloseHandle(LongToHandle(descriptor_));
}

Result<std::shared_ptr<OpenFolder>> open_private_folder(const std::string& path) {
  auto error = [&](const std::string& why) { return Failure{"the folder " + path + " " + why}; };
  const std::wstring wide = win32::to_wide(path);
  if (!create_private_directory(wide) && GetLastError() != ERROR_ALREADY_EXISTS)
    return error("cannot be created: " + last_error_text());
  // Checked through a handle of the entry itself, so what is checked is what is used; the handle is held for the
  // session without delete sharing, so the folder cannot be renamed away or replaced while it is in use.
  HANDLE entry =
      CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (entry == INVALID_HANDLE_VALUE) return error("cannot be opened: " + last_error_text());
  BY_HANDLE_FILE_INFORMATION info;
  const bool read = GetFileInformationByHandle(entry, &info);
  const bool ours = read && owned_by_this_user(entry);
  auto refuse = [&](const std::string& why) {
    CloseHandle(entry);
    return error(why);
  };
  if (!read) return refuse("cannot be read");
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return refuse("is not a real folder (a link or a file)");
  if (!ours) return refuse("belongs to another user");
  // Handles are 32-bit values on every Windows, so they fit the descriptor's int.
  return Result<std::shared_ptr<OpenFolder>>(std::make_shared<OpenFolder>(HandleToLong(entry), path));
}

// "Tesvo" in the user's temporary folder, which is the user's own on Windows.
Result<std::shared_ptr<OpenFolder>> open_private_runtime_folder() {
  return open_private_folder(temp_folder() + "\\Tesvo");
}

bool peer_is_this_user(std::intptr_t descriptor) {
  const HANDLE pipe = reinterpret_cast<HANDLE>(descriptor);
  ULONG process_id = 0;
  // The server end asks for its client, the client end for its server.
  if (!GetNamedPipeClientProcessId(pipe, &process_id) || process_id == GetCurrentProcessId()) {
    ULONG server = 0;
    if (GetNamedPipeServerProcessId(pipe, &server) && server != GetCurrentProcessId()) process_id = server;
  }
  if (process_id == 0) return false;
  if (process_id == GetCurrentProcessId()) return true;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  if (!process) return false;
  const TokenIdentity peer = identity_of(process);
  CloseHandle(process);
  return same_sid(peer.user_sid(), this_user().user_sid());
}

int remove_old_files(const OpenFolder& folder, std::chrono::seconds age) {
  const std::wstring base = win32::to_wide(folder.path()) + L"\\";
  WIN32_FIND_DATAW found;
  HANDLE search =
      FindFirstFileExW((base + L"tesvo-*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return 0;
  FILETIME now_time;
  GetSystemTimeAsFileTime(&now_time);
  const auto as_ticks = [](const FILETIME& t) { return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  // FILETIME counts 100-nanosecond steps.
  const ULONGLONG before = as_ticks(now_time) - ULONGLONG(age.count()) * 10'000'000ULL;
  int removed = 0;
  do {
    // The pattern also matches short (8.3) names; the program's own files start exactly so.
    if (std::wcsncmp(found.cFileName, L"tesvo-", 6) != 0) continue;
    if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    HANDLE file = open_entry(base + found.cFileName, DELETE | FILE_READ_ATTRIBUTES | READ_CONTROL);
    if (file == INVALID_HANDLE_VALUE) continue;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(file, &info) &&
        !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
        as_ticks(info.ftLastWriteTime) < before && owned_by_this_user(file)) {
      FILE_DISPOSITION_INFO disposition{TRUE};
      if (SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition)) ++removed;
    }
    CloseHandle(file);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return removed;
}

bool remove_in_folder(const OpenFolder& folder, const std::string& name) {
  if (name.empty() || name.find_first_of("\\/:") != std::string::npos) return false;
  HANDLE entry = open_entry(win32::to_wide(folder.path() + "\\" + name), DELETE | FILE_READ_ATTRIBUTES);
  if (entry == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  FILE_DISPOSITION_INFO disposition{TRUE};
  const bool removed = GetFileInformationByHandle(entry, &info) &&
                       !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                       SetFileInformationByHandle(entry, FileDispositionInfo, &disposition, sizeof disposition);
  CloseHandle(entry);
  return removed;
}

// The single-instance guard of the Windows program speaks over a named pipe, which lives in no folder.
Result<int> listen_in_folder(const OpenFolder& folder, const std::string& name) {
  return Failure{"no local socket " + name + " in " + folder.path() + ": on Windows the guard uses a named pipe"};
}

int connect_in_folder(const OpenFolder&, const std::string&) { return -1; }

namespace {
// Locked far past the record, so that a second instance can still read the record while the first holds the lock.
constexpr DWORD kLockOffsetHigh = 0x7fffffff;
HANDLE lock_handle(int descriptor) { return LongToHandle(descriptor); }
}  // namespace

Result<std::unique_ptr<InstanceLock>> InstanceLock::open(const std::string& path) {
  HANDLE file =
      CreateFileW(win32::to_wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Failure{"the lock file " + path + " cannot be opened: " + last_error_text()};
  return std::unique_ptr<InstanceLock>(new InstanceLock(HandleToLong(file)));
}

InstanceLock::~InstanceLock() { CloseHandle(lock_handle(descriptor_)); }

bool InstanceLock::try_take() {
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  return LockFileEx(lock_handle(descriptor_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
}

std::string InstanceLock::record() const {
  char buffer[4096];
  OVERLAPPED at{};
  DWORD n = 0;
  if (!ReadFile(lock_handle(descriptor_), buffer, sizeof buffer, &n, &at) || n == 0) return {};
  std::string text(buffer, n);
  // Only a whole record counts: the holder may be writing it just now.
  const std::size_t end = text.find('\n');
  return end == std::string::npos ? std::string() : text.substr(0, end);
}

void InstanceLock::set_record(const std::string& text) {
  const std::string line = text + "\n";
  HANDLE file = lock_handle(descriptor_);
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) return;
  OVERLAPPED at{};
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, &at);
}

}  // namespace tesvo::platform
