// The host logic's export commands over the Windows layer: the folders and the clipboard a Windows shell
// hands the commands.
#include <gtest/gtest.h>

#include <windows.h>

#include "app/commands.h"
#include "fake_shell.h"
#include "imaging/base64.h"
#include "imaging/png_writer.h"
#include "platform/platform.h"
#include "platform/win32/clipboard_win32.h"
#include "platform/win32/known_folders.h"
#include "platform/win32/wide_text.h"

namespace tesvo {
namespace {

namespace win32 = platform::win32;

// Answers three of the shell's questions from the real Windows layer and leaves the rest to the
// fake. The commands therefore write real files and fill the real clipboard.
class WindowsFolderAndClipboardShell : public testing::FakeShell {
 public:
  std::optional<std::string> pictures_folder() override { return win32::pictures_known_folder(); }
  Result<std::string> drag_out_folder() override { return platform::join_path(platform::temp_folder(), "Tesvo"); }
  Result<Done> set_clipboard(const std::vector<ClipboardItem>& items, std::shared_ptr<void> keep) override {
    return platform::set_clipboard(items, std::move(keep));
  }
};

struct WindowsExport : ::testing::Test {
  WindowsFolderAndClipboardShell shell;
  AppState state;
  testing::Answer answer;
  void call(const std::string& name, Json args) {
    // The old answer is cleared first, so a command that never responds cannot pass on the result
    // of the call before it. The tests read `answer` as soon as this returns.
    answer = {};
    dispatch_command(Host{shell, state}, Call{name, std::move(args), answer.responder()});
  }
};

TEST_F(WindowsExport, SaveAndTempWriteIntoTesvoJoinedWithBackslashes) {
  for (const auto& [command, base] :
       {std::pair{"save_image", *win32::pictures_known_folder()}, std::pair{"temp_image", platform::temp_folder()}}) {
    // The data is base64 for "hello", not a picture: these commands store the decoded bytes under
    // the given extension.
    call(command, {{"data", "aGVsbG8="}, {"ext", "jpg"}});
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    const std::string path = answer.value.get<std::string>();
    // rfind with position 0 can match only at the start, so this checks that the path begins with
    // the folder.
    EXPECT_EQ(path.rfind(base + "\\Tesvo\\tesvo-", 0), 0u) << path;
    EXPECT_EQ(path.find('/'), std::string::npos) << path;
    EXPECT_NE(GetFileAttributesW(win32::to_wide(path).c_str()), INVALID_FILE_ATTRIBUTES);
    // The file lies in the user's real folders, not in a test folder, so it is deleted here.
    DeleteFileW(win32::to_wide(path).c_str());
  }
}

TEST_F(WindowsExport, CopyPutsThePictureOnTheClipboardInBothFormats) {
  // One row of two RGBA pixels, the first opaque and the second fully transparent.
  const std::vector<std::uint8_t> rgba = {1, 2, 3, 255, 4, 5, 6, 0};
  imaging::PngWriter writer;
  auto png = writer.encode_rgba(rgba.data(), 2, 1);
  call("copy_png", Json{{"data", imaging::encode_base64(png.value())}});
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  EXPECT_TRUE(answer.value.is_null());
  ASSERT_TRUE(OpenClipboard(nullptr));
  // EnumClipboardFormats(0) gives the first format in the order they were placed, so PNG has to be
  // put there before the bitmap. Registering the name again returns the id it already has.
  EXPECT_EQ(EnumClipboardFormats(0), RegisterClipboardFormatW(L"PNG"));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIBV5));
  CloseClipboard();
}

}  // namespace
}  // namespace tesvo
