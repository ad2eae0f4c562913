// The system's texts in the host's answers on Windows: the system's description and the Windows code.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>

#include "app/shortcut_settings.h"
#include "fake_session.h"
#include "fake_shell.h"
#include "platform/platform.h"
#include "platform/win32/clipboard_win32.h"
#include "platform/win32/wide_text.h"

namespace tesvo {
namespace {

namespace win32 = platform::win32;

// FormatMessage's own text for the code, as the system gives it.
std::string description_of(DWORD code) {
  wchar_t text[512] = {};
  // No insert arguments are passed, so FORMAT_MESSAGE_IGNORE_INSERTS leaves placeholders such as
  // %1 as they are. A failed lookup returns length 0 and so an empty string, which is why the
  // tests check for a non-empty description before they compare with it.
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, 512, nullptr);
  std::wstring described(text, length);
  // System messages end with a line break, which would otherwise stand between the description and
  // what follows it, such as " (os error 183)".
  while (!described.empty() && (described.back() == L'\n' || described.back() == L'\r' || described.back() == L' '))
    described.pop_back();
  return win32::from_wide(described);
}

// Gives each test a real folder on disk while the shell and the shortcut service are fakes. `host`
// is built from `shell` and `state`, so both must stay declared before it.
struct ShortcutFolder : ::testing::Test {
  std::string base = platform::temp_folder() + "\\tesvo-errors-" + std::to_string(GetCurrentProcessId());
  testing::FakeShell shell;
  testing::FakeShortcutService service;
  AppState state;
  Host host{shell, state};
  void SetUp() override {
    // CreateDirectoryW also fails when the folder is already there, so every test starts from an
    // empty one.
    ASSERT_TRUE(CreateDirectoryW(win32::to_wide(base).c_str(), nullptr));
    shell.shortcuts = &service;
  }
  void TearDown() override {
    // The overload with an error code does not throw, so a failed removal cannot end the test run
    // from here.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(win32::to_wide(base)), ignored);
  }
};

TEST_F(ShortcutFolder, AConfigurationFolderThatCannotBeMadeAnswersTheSystemsDescriptionAndCode) {
  // A file stands where a folder above the configuration folder belongs.
  HANDLE file =
      CreateFileW(win32::to_wide(base + "\\Roaming").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The empty file stays on disk after its handle is closed, and it blocks the making of a folder
  // with the same name.
  CloseHandle(file);
  shell.config = base + "\\Roaming\\pl.tesvo.app";
  const auto refused = testing::failure_text(set_shortcut(host, "F8"));
  ASSERT_TRUE(refused.has_value());
  ASSERT_FALSE(description_of(ERROR_ALREADY_EXISTS).empty());
  EXPECT_EQ(*refused, description_of(ERROR_ALREADY_EXISTS) + " (os error 183)");
  EXPECT_EQ(state.active_shortcut(), "") << "a shortcut whose file cannot be written is not kept";
}

TEST(ClipboardTexts, AFailedEmptyingNamesTheCodeOnceAndThenTheDescription) {
  ASSERT_FALSE(description_of(ERROR_CLIPBOARD_NOT_OPEN).empty());
  EXPECT_EQ(win32::empty_clipboard_failure_text(ERROR_CLIPBOARD_NOT_OPEN),
            "Unknown error while interacting with the clipboard: Failed to empty the clipboard. Got error code: "
            "OSError(1418): " +
                description_of(ERROR_CLIPBOARD_NOT_OPEN));
}

}  // namespace
}  // namespace tesvo
