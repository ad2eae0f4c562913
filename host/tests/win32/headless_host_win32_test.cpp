// The whole Windows host without its web view (tesvo_headless.exe beside the tests): it starts, its window
// and tray behave as the host decides, and it ends with 0 when "Zakończ" is chosen.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

struct Started {
  PROCESS_INFORMATION process{};
  bool ok = false;
  ~Started() {
    if (!process.hProcess) return;
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process.hProcess, 99);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
};

void start_host(const std::wstring& arguments, Started& started) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring program = self;
  program = program.substr(0, program.find_last_of(L'\\') + 1) + L"tesvo_headless.exe";
  std::wstring command = L"tesvo_headless.exe" + arguments;
  STARTUPINFOW startup{sizeof startup};
  started.ok = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &started.process);
}

// The top-level window of that class in that process, waited for while the process starts.
HWND window_of(DWORD process_id, const wchar_t* window_class) {
  struct Search {
    DWORD process_id;
    const wchar_t* window_class;
    HWND found = nullptr;
  } search{process_id, window_class};
  for (int attempt = 0; attempt < 300 && !search.found; ++attempt) {
    EnumWindows(
        [](HWND window, LPARAM p) -> BOOL {
          auto* s = reinterpret_cast<Search*>(p);
          DWORD owner = 0;
          GetWindowThreadProcessId(window, &owner);
          wchar_t name[64] = {};
          GetClassNameW(window, name, 64);
          if (owner == s->process_id && std::wstring(name) == s->window_class) s->found = window;
          return s->found == nullptr;
        },
        reinterpret_cast<LPARAM>(&search));
    if (!search.found) Sleep(50);
  }
  return search.found;
}

TEST(HeadlessHost, StartsWithItsWindowAndTrayAndEndsWithZeroFromTheTrayMenu) {
  struct Case {
    const wchar_t* arguments;
    bool window_shown;
  };
  const Case cases[] = {{L"", true}, {L" --tray", false}};
  for (const auto& c : cases) {
    Started host;
    start_host(c.arguments, host);
    ASSERT_TRUE(host.ok) << GetLastError();
    // The tray is built last in the set-up: once its window is there, the set-up has run.
    HWND tray = window_of(host.process.dwProcessId, L"TesvoTray");
    ASSERT_NE(tray, nullptr) << "no tray window";
    HWND main = window_of(host.process.dwProcessId, L"TesvoMain");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(IsWindowVisible(main) != FALSE, c.window_shown);
    if (c.window_shown) {
      // A close request only hides the window; the program goes on.
      SendMessageW(main, WM_CLOSE, 0, 0);
      EXPECT_FALSE(IsWindowVisible(main));
      EXPECT_EQ(WaitForSingleObject(host.process.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    }
    // "Zakończ", the menu's third item.
    PostMessageW(tray, WM_COMMAND, 3, 0);
    ASSERT_EQ(WaitForSingleObject(host.process.hProcess, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 1;
    GetExitCodeProcess(host.process.hProcess, &code);
    EXPECT_EQ(code, 0u);
  }
}

}  // namespace
