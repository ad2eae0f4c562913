// The user-session services on Windows: the capture shortcut through RegisterHotKey, the snipping key and
// starting with the session through `reg`, the program's path and the atomic file write.
#include <windows.h>

#include <algorithm>
#include <map>

#include "platform/platform.h"
#include "platform/platform.h"
#include "platform/win32/hotkeys_win32.h"
#include "platform/win32/registry_win32.h"
#include "platform/win32/wide_text.h"

namespace tesvo::platform {
namespace {

// WM_HOTKEY is posted to the message-only window of the thread that made the service, so a press reaches
// `on_press` on that thread only: through `dispatch`, or through any message loop of the thread (the
// shell's own), which dispatches the window's messages alike. There is no descriptor to wait on.
class HotKeyShortcutService : public ShortcutService {
 public:
  HotKeyShortcutService() : keys_([this](int id) { on_press(id); }) {}
  bool usable() const { return keys_.window() != nullptr; }

  Result<Done> unregister_all() override {
    handlers_.clear();
    return keys_.unregister_all();
  }

  Result<Done> register_shortcut(const KeyChord& chord, std::function<void()> on_press) override {
    auto id = keys_.register_shortcut(chord);
    if (!id) return Failure{id.error()};
    handlers_[id.value()] = std::move(on_press);
    return Done{};
  }

  bool print_key_kept_elsewhere() override { return win32::RegTool().snipping_key_enabled(); }

  int event_descriptor() const override { return -1; }

  bool dispatch() override {
    MSG message;
    while (PeekMessageW(&message, keys_.window(), 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    return usable();
  }

 private:
  void on_press(int id) {
    const auto found = handlers_.find(id);
    if (found == handlers_.end() || !found->second) return;
    auto handler = found->second;  // the handler may register another shortcut
    handler();
  }

  win32::HotKeys keys_;
  std::map<int, std::function<void()>> handlers_;  // by hot-key id
};

// The Run value; its name is the program's ("Tesvo") whatever the identifier, and the session shows the
// program file's own icon, so neither is needed here.
class RunValueAutostart : public Autostart {
 public:
  bool enabled() override { return reg_.autostart_enabled(); }
  bool enable(const std::string& program_path) override { return reg_.set_autostart(true, program_path); }
  bool disable() override { return reg_.set_autostart(false, {}); }

 private:
  win32::RegTool reg_;
};

std::string last_error_text() { return platform::system_error_text(static_cast<int>(GetLastError())); }

}  // namespace

Result<std::unique_ptr<ShortcutService>> make_shortcut_service(const std::string&) {
  auto service = std::make_unique<HotKeyShortcutService>();
  if (!service->usable()) return Failure{last_error_text()};
  return std::unique_ptr<ShortcutService>(std::move(service));
}

std::unique_ptr<Autostart> make_autostart(const std::string&, std::function<std::string()>) {
  return std::make_unique<RunValueAutostart>();
}

Result<std::string> program_path() { return win32::running_program_path(); }

Result<Done> write_file_atomically(const std::string& path, const std::string& bytes) {
  const std::wstring target = win32::to_wide(path);
  // Beside the target, so that the move is a rename within one volume; the process id keeps two programs
  // writing the same file apart, CREATE_NEW any leftover of an earlier run.
  std::wstring temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (unsigned attempt = 0; file == INVALID_HANDLE_VALUE; ++attempt) {
    temp = target + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(attempt) + L".tmp";
    file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && (GetLastError() != ERROR_FILE_EXISTS || attempt == 99))
      return Failure{last_error_text()};
  }
  auto fail = [&] {
    Result<Done> failed = Failure{last_error_text()};
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    DeleteFileW(temp.c_str());
    return failed;
  };
  for (std::size_t done = 0; done < bytes.size();) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) return fail();
    done += written;
  }
  // The data must be on disk before the name points at it, or a crash could leave an empty file.
  if (!FlushFileBuffers(file)) return fail();
  const bool closed = CloseHandle(file);
  file = INVALID_HANDLE_VALUE;
  if (!closed) return fail();
  if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return fail();
  return Done{};
}

}  // namespace tesvo::platform
