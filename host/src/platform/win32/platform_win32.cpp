#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/platform.h"
#include "platform/win32/known_folders.h"
#include "platform/win32/wide_text.h"

namespace tesvo::platform {

namespace win32 {
namespace {

std::string without_trailing_separator(std::string path) {
  while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path;
}

std::optional<std::string> known_folder(const KNOWNFOLDERID& id) {
  wchar_t* path = nullptr;
  // Without KF_FLAG_DONT_VERIFY a folder that was removed (or moved to a place not made yet) has no path at
  // all; with it the path comes back and the save creates the folder.
  const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path);
  std::optional<std::string> folder;
  if (SUCCEEDED(result) && path && *path) folder = without_trailing_separator(from_wide(path));
  CoTaskMemFree(path);
  return folder;
}

}  // namespace

std::optional<std::string> pictures_known_folder() { return known_folder(FOLDERID_Pictures); }
std::optional<std::string> roaming_app_data_folder() { return known_folder(FOLDERID_RoamingAppData); }

std::optional<std::string> temporary_folder() {
  using GetTempPath2 = DWORD(WINAPI*)(DWORD, LPWSTR);
  // GetTempPath2W exists from Windows 11 (and late Windows 10 updates) on; older systems have only GetTempPathW.
  static const auto get_temp_path2 = reinterpret_cast<GetTempPath2>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
  wchar_t buffer[MAX_PATH + 2];
  const DWORD length = get_temp_path2 ? get_temp_path2(MAX_PATH + 1, buffer) : GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH + 1) return std::nullopt;
  return without_trailing_separator(from_wide(std::wstring_view(buffer, length)));
}

}  // namespace win32

std::optional<std::string> pictures_folder() { return win32::pictures_known_folder(); }

std::string temp_folder() {
  // A system without any temporary folder is a broken one; the working folder is then the least surprise.
  return win32::temporary_folder().value_or(".");
}

std::optional<std::string> config_folder(const std::string& identifier) {
  auto roaming = win32::roaming_app_data_folder();
  if (!roaming) return std::nullopt;
  return *roaming + "\\" + identifier;
}

bool run_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  struct Job {
    std::function<void()> work;
  };
  auto* job = new Job{work};
  HANDLE thread = CreateThread(
      nullptr, stack_bytes,
      [](void* p) -> DWORD {
        auto* j = static_cast<Job*>(p);
        j->work();
        delete j;
        return 0;
      },
      job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) {
    delete job;
    return false;
  }
  const bool joined = WaitForSingleObject(thread, INFINITE) == WAIT_OBJECT_0;
  CloseHandle(thread);
  return joined;
}

// Windows has no root user; an elevated process is no reason to change the program's behaviour.
bool running_as_root() { return false; }

void return_free_memory() { HeapCompact(GetProcessHeap(), 0); }

// Windows ends a program through its windows' messages, not signals: no descriptor to watch.
int termination_descriptor() { return -1; }

}  // namespace tesvo::platform
