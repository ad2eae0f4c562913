/*
 * Checks which folders Windows gives for pictures, settings and temporary files, and that exports
 * are written into them correctly. The export tests pass base64 text to write_export_file and read
 * the resulting file back through the wide Windows calls, so a wrongly converted path shows up as
 * a missing file. Their folders lie under a temporary folder named after the process, which the
 * fixture removes. One test changes the user's Pictures setting in the registry for as long as a
 * guard object lives.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "app/export_file.h"
#include "platform/platform.h"
#include "platform/win32/known_folders.h"
#include "platform/win32/wide_text.h"

namespace tesvo::platform::win32 {
namespace {

bool is_folder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(to_wide(path).c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so without the first test a
  // missing path would count as a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string read_file(const std::string& path) {
  HANDLE file = CreateFileW(to_wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // A marker instead of an empty string keeps a missing file apart from an empty one.
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  // Reads at most 256 bytes, which is enough for the short texts written here.
  char buffer[256];
  DWORD n = 0;
  ReadFile(file, buffer, sizeof buffer, &n, nullptr);
  CloseHandle(file);
  return std::string(buffer, n);
}

int files_in(const std::string& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(to_wide(folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  // The entries "." and ".." are directories, so they are not counted. A folder that cannot be
  // searched gives 0 as well, so a caller that expects 0 should also check that the folder exists.
  do count += !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  while (FindNextFileW(search, &found));
  FindClose(search);
  return count;
}

// A folder of its own under the temporary folder, with Polish letters in its name.
struct ExportFolder : ::testing::Test {
  std::string base = temp_folder() + "\\tesvo-win32-" + std::to_string(GetCurrentProcessId()) + "\\Użytkownik";
  void TearDown() override {
    std::error_code ignored;
    // `base` is two levels deep, so its last part is cut off to remove the folder with the process
    // id and everything in it.
    std::filesystem::remove_all(std::filesystem::path(to_wide(base.substr(0, base.rfind('\\')))), ignored);
  }
};

TEST(KnownFolders, PicturesRoamingAndTemporaryAreAbsoluteFoldersWithoutATrailingSeparator) {
  for (const auto& folder : {pictures_known_folder(), roaming_app_data_folder(), temporary_folder()}) {
    ASSERT_TRUE(folder.has_value());
    // The shortest absolute path, such as "C:\", has three characters, and the index 1 below
    // relies on that length.
    EXPECT_GE(folder->size(), 3u);
    EXPECT_EQ((*folder)[1], ':') << *folder;
    EXPECT_NE(folder->back(), '\\') << *folder;
  }
  EXPECT_EQ(platform::config_folder("pl.tesvo.app"), *roaming_app_data_folder() + "\\pl.tesvo.app");
  EXPECT_EQ(platform::pictures_folder(), pictures_known_folder());
  EXPECT_EQ(platform::temp_folder(), *temporary_folder());
}

// The user's Pictures folder moved to a folder with Polish letters, as Explorer's folder properties do it.
class RedirectedPictures {
 public:
  explicit RedirectedPictures(const std::wstring& folder) {
    // RRF_NOEXPAND reads the value with variables such as %USERPROFILE% still in it, so that the
    // destructor can write back the same text and not one user's expanded path.
    RegGetValueW(HKEY_CURRENT_USER, kKey, L"My Pictures", RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr,
                 before_, &before_size_);
    RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"My Pictures", REG_EXPAND_SZ, folder.c_str(),
                    static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  }
  ~RedirectedPictures() {
    // The size is in bytes and includes the terminating null, so a value of one wchar_t is an
    // empty text. In that case the value is deleted instead of written back.
    if (before_size_ > sizeof(wchar_t))
      RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"My Pictures", REG_EXPAND_SZ, before_, before_size_);
    else
      RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"My Pictures");
  }

 private:
  static constexpr const wchar_t* kKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  wchar_t before_[1024] = {};
  // Holds the buffer's size in bytes on the way into RegGetValueW and the size of the value read
  // on the way out.
  DWORD before_size_ = sizeof before_;
};

TEST_F(ExportFolder, APicturesFolderMovedElsewhereIsFollowedAndCreatedOnSave) {
  const std::string moved = base + "\\Obrazy";
  // The destructor puts the old setting back when the test body ends, also when an ASSERT leaves
  // it early, and before TearDown removes the folder.
  RedirectedPictures redirect(to_wide(moved));
  ASSERT_EQ(pictures_known_folder(), moved);
  auto written = tesvo::write_export_file(*pictures_known_folder() + "\\Tesvo", "aGVsbG8=", "png");
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(read_file(written.value()), "hello");
}

TEST_F(ExportFolder, WritesUnderFoldersWithPolishLettersAndReturnsTheUtf8Path) {
  const std::string folder = base + "\\Obrazy\\Tesvo";
  auto written = tesvo::write_export_file(folder, "aGVsbG8=", "png");
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(written.value().rfind(folder + "\\tesvo-", 0), 0u) << written.value();
  EXPECT_EQ(written.value().substr(written.value().size() - 4), ".png");
  EXPECT_EQ(read_file(written.value()), "hello");
  EXPECT_TRUE(is_folder(base + "\\Obrazy"));
}

TEST_F(ExportFolder, ExportsInOneMillisecondKeepEveryFile) {
  // Both exports get the same time, so their names would be equal. The second must take the suffix
  // "-2" instead of overwriting the first.
  const auto now = std::chrono::system_clock::now();
  auto first = tesvo::write_export_file(base, "Zmlyc3Q=", "jpg", now);
  auto second = tesvo::write_export_file(base, "c2Vjb25k", "jpg", now);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(second.value().substr(second.value().size() - 6), "-2.jpg");
  EXPECT_EQ(read_file(first.value()), "first");
  EXPECT_EQ(read_file(second.value()), "second");
}

TEST_F(ExportFolder, AFolderThatCannotBeMadeOrABadPayloadWritesNothing) {
  ASSERT_TRUE(platform::create_folders(base).ok());
  // A file where the Pictures folder should be.
  ASSERT_TRUE(
      platform::write_new_file(base + "\\Obrazy", std::span<const std::uint8_t>(), platform::FileAccess::Shared).ok());
  // "Obrazy" is a file here, so no folder can be made below it.
  auto blocked = tesvo::write_export_file(base + "\\Obrazy\\Tesvo", "aGVsbG8=", "png");
  ASSERT_FALSE(blocked.ok());
  EXPECT_NE(blocked.error().find(" (os error "), std::string::npos) << blocked.error();
  // A position above 0 means that some text stands before the code.
  EXPECT_GT(blocked.error().find(" (os error "), 0u) << "the system's description comes first";

  // The space at index 4 of "aGVs bG8=" is character 32, and the message gives both numbers.
  auto bad = tesvo::write_export_file(base + "\\Tesvo", "aGVs bG8=", "png");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "Invalid symbol 32, offset 4.");
  // The folder is made even though the payload is refused; only the file is left out.
  EXPECT_TRUE(is_folder(base + "\\Tesvo"));
  EXPECT_EQ(files_in(base + "\\Tesvo"), 0);
}

}  // namespace
}  // namespace tesvo::platform::win32
