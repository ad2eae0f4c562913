#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/key_chord.h"
#include "app/shortcut_settings.h"
#include "fake_shell.h"
#include "platform/platform.h"
#include "platform/win32/hotkeys_win32.h"
#include "platform/win32/wide_text.h"
#include "run_value.h"

namespace tesvo::platform::win32 {
namespace {

KeyChord chord(std::string_view text) { return tesvo::parse_key_chord(text).value(); }

// Reads until nothing more comes, because the test content of 200000 bytes is larger than the
// buffer and takes four reads.
std::string read_file(const std::string& path) {
  HANDLE file = CreateFileW(to_wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string out;
  char buffer[65536];
  DWORD n = 0;
  while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) out.append(buffer, n);
  CloseHandle(file);
  return out;
}

// A folder that cannot be listed gives an empty list, the same as an empty folder.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(to_wide(folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = from_wide(found.cFileName);
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

// A folder of its own with Polish letters in its name, as a user folder "C:\Users\Użytkownik" has.
struct SessionFolder : ::testing::Test {
  std::string root = temp_folder() + "\\tesvo-session-" + std::to_string(GetCurrentProcessId());
  std::string folder = root + "\\Użytkownik";
  // The files are written straight into this folder, and write_file_atomically does not make a
  // folder that is absent.
  void SetUp() override { std::filesystem::create_directories(std::filesystem::path(to_wide(folder))); }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(to_wide(root)), ignored);
  }
};

TEST_F(SessionFolder, ReplacesTheWholeContentAndLeavesNoTemporaryFile) {
  const std::string path = folder + "\\skrót.txt";
  const std::string longer(200000, 'x');
  ASSERT_TRUE(write_file_atomically(path, longer).ok());
  EXPECT_EQ(read_file(path), longer);
  ASSERT_TRUE(write_file_atomically(path, "F8").ok());
  EXPECT_EQ(read_file(path), "F8");
  ASSERT_TRUE(write_file_atomically(path, "").ok());
  EXPECT_EQ(read_file(path), "");
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"skrót.txt"});
}

TEST_F(SessionFolder, AFailureGivesTheSystemsTextAndLeavesNothingBehind) {
  // A folder where the file should be: the temporary file is written, then cannot take the folder's place.
  const std::string taken = folder + "\\shortcut.txt";
  ASSERT_TRUE(CreateDirectoryW(to_wide(taken).c_str(), nullptr));
  const auto refused = write_file_atomically(taken, "F8");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("(os error "), std::string::npos) << refused.error();
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"shortcut.txt"});
  EXPECT_TRUE(names_in(taken).empty());

  const auto missing = write_file_atomically(folder + "\\nie ma\\shortcut.txt", "F8");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("(os error 3)"), std::string::npos) << missing.error();  // ERROR_PATH_NOT_FOUND
}

TEST(SessionAutostart, EnableAndDisableGoThroughTheRunValue) {
  auto autostart = make_autostart("pl.tesvo.app", nullptr);
  // Clears an entry that an earlier run may have left. The result is not checked, since there may
  // be nothing to remove.
  autostart->disable();
  ASSERT_FALSE(autostart->enabled());
  EXPECT_FALSE(autostart->disable());  // nothing to remove

  const std::string program = "C:\\Users\\Użytkownik\\Moje programy\\tesvo.exe";
  ASSERT_TRUE(autostart->enable(program));
  EXPECT_TRUE(autostart->enabled());
  // The path is quoted because of its spaces, with the option outside the quotes.
  EXPECT_EQ(run_value(), L"\"" + to_wide(program) + L"\" --tray");
  EXPECT_TRUE(autostart->enable(program));  // overwritten without a question

  EXPECT_TRUE(autostart->disable());
  EXPECT_FALSE(autostart->enabled());
  EXPECT_EQ(run_value(), std::nullopt);
}

TEST(SessionProgramPath, IsThisTestProgramsFullPath) {
  const auto path = program_path();
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(path.value().substr(1, 2), ":\\");
  EXPECT_EQ(path.value().substr(path.value().size() - 15), "win32_tests.exe");
}

void pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

// The message-only window that the service registers its hot keys on; it must be the only one there is.
HWND service_window() { return FindWindowExW(HWND_MESSAGE, nullptr, L"TesvoHotKeys", nullptr); }

TEST(SessionShortcuts, APressIsDispatchedToTheRegisteredHandlerOnly) {
  auto made = make_shortcut_service("");
  ASSERT_TRUE(made) << made.error();
  std::unique_ptr<ShortcutService> service = std::move(made).value();
  EXPECT_EQ(service->event_descriptor(), -1);
  const HWND window = service_window();
  ASSERT_NE(window, nullptr);

  std::vector<std::string> presses;
  ASSERT_EQ(service->register_shortcut(chord("F8"), [&] { presses.push_back("F8"); }).ok(), true);
  // The system posts WM_HOTKEY with the registration's id: the first one of this window is 1.
  PostMessageW(window, WM_HOTKEY, 1, MAKELPARAM(0, VK_F8));
  EXPECT_TRUE(service->dispatch());
  EXPECT_EQ(presses, std::vector<std::string>{"F8"});

  ASSERT_TRUE(service->unregister_all().ok());
  ASSERT_EQ(service->register_shortcut(chord("Alt+Shift+S"), [&] { presses.push_back("Alt+Shift+S"); }).ok(), true);
  PostMessageW(window, WM_HOTKEY, 1, MAKELPARAM(0, VK_F8));  // the former registration, gone
  PostMessageW(window, WM_HOTKEY, 2, MAKELPARAM(MOD_ALT | MOD_SHIFT, 'S'));
  EXPECT_TRUE(service->dispatch());
  EXPECT_EQ(presses, (std::vector<std::string>{"F8", "Alt+Shift+S"}));
  service->unregister_all();
}

TEST(SessionShortcuts, ThePrintKeyIsKeptElsewhereUnlessTheSnippingValueIsZero) {
  auto made = make_shortcut_service("");
  ASSERT_TRUE(made) << made.error();
  std::unique_ptr<ShortcutService> service = std::move(made).value();
  const wchar_t* key = L"Control Panel\\Keyboard";
  const wchar_t* value = L"PrintScreenKeyForSnippingEnabled";
  const DWORD off = 0, on = 1;
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, value, REG_DWORD, &off, sizeof off), ERROR_SUCCESS);
  EXPECT_FALSE(service->print_key_kept_elsewhere());
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, value, REG_DWORD, &on, sizeof on), ERROR_SUCCESS);
  EXPECT_TRUE(service->print_key_kept_elsewhere());
  RegDeleteKeyValueW(HKEY_CURRENT_USER, key, value);
  EXPECT_TRUE(service->print_key_kept_elsewhere());  // a fresh system has no such value
}

TEST_F(SessionFolder, ACombinationHeldByAnotherWindowIsRefusedWithTheTakenTextAndTheSavedOneComesBack) {
  testing::FakeShell shell;
  shell.config = folder + "\\pl.tesvo.app";
  auto made = make_shortcut_service("");
  ASSERT_TRUE(made) << made.error();
  std::unique_ptr<ShortcutService> service = std::move(made).value();
  shell.shortcuts = service.get();
  AppState state;
  Host host{shell, state};

  ASSERT_EQ(testing::failure_text(set_shortcut(host, "F8")), std::nullopt);
  EXPECT_EQ(read_file(*shell.config + "\\shortcut.txt"), "F8");

  HotKeys other(nullptr);
  ASSERT_TRUE(other.register_shortcut(chord("Ctrl+Shift+S")).ok());
  EXPECT_FALSE(service->register_shortcut(chord("Ctrl+Shift+S"), [] {}).ok());
  EXPECT_EQ(testing::failure_text(set_shortcut(host, "Ctrl+Shift+S")),
            std::optional<std::string>("Skrót Ctrl+Shift+S jest zajęty przez inny program."));
  EXPECT_EQ(state.active_shortcut(), "F8");
  EXPECT_EQ(read_file(*shell.config + "\\shortcut.txt"), "F8");
  EXPECT_FALSE(HotKeys(nullptr).register_shortcut(chord("F8")).ok());  // held by the service again

  ASSERT_TRUE(other.unregister_all().ok());
  EXPECT_EQ(testing::failure_text(set_shortcut(host, "Ctrl+Shift+S")), std::nullopt);
  EXPECT_EQ(state.active_shortcut(), "Ctrl+Shift+S");
  EXPECT_EQ(read_file(*shell.config + "\\shortcut.txt"), "Ctrl+Shift+S");
  EXPECT_FALSE(other.register_shortcut(chord("Ctrl+Shift+S")).ok());
  // The former one is free for anyone.
  HotKeys third(nullptr);
  EXPECT_TRUE(third.register_shortcut(chord("F8")).ok());
  third.unregister_all();
  service->unregister_all();
}

}  // namespace
}  // namespace tesvo::platform::win32
