/*
 * Reads the icon, the version block and the manifest out of the running test program and checks
 * their contents. The icon test goes from the group entry to the single images by their ids. The
 * version test asks the system for the block and looks up names in it, and the manifest is
 * searched as plain text.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

#include "platform/win32/icon_win32.h"
#include "platform/win32/wide_text.h"

namespace tesvo::platform::win32 {
namespace {

// A null module means the running program. The view points into the loaded program, so nothing is
// freed and it stays valid while that runs. An absent resource gives an empty view.
std::string_view resource_bytes(const wchar_t* type, int id) {
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), type);
  if (!found) return {};
  HGLOBAL loaded = LoadResource(nullptr, found);
  return {static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, found)};
}

#pragma pack(push, 2)
// Packed to 14 bytes, as the entries lie in the resource. Normal alignment would round the size up
// to 16, and every entry after the first would be read from the wrong place.
struct GroupEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bit_count;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

TEST(Resources, IconGroup32512HoldsSixPngImagesFrom16To256) {
  const std::string_view group = resource_bytes(RT_GROUP_ICON, kProgramIconResource);
  ASSERT_GE(group.size(), 6u);
  WORD count;
  // The count is the third 16-bit field of the 6-byte header. With six entries of 14 bytes the
  // whole group is 90 bytes.
  std::memcpy(&count, group.data() + 4, 2);
  ASSERT_EQ(count, 6);
  ASSERT_EQ(group.size(), 6 + count * sizeof(GroupEntry));
  std::vector<int> sizes;
  for (int i = 0; i < count; ++i) {
    GroupEntry entry;
    std::memcpy(&entry, group.data() + 6 + i * sizeof entry, sizeof entry);
    // The width is one byte, so 256 does not fit and is stored as 0.
    sizes.push_back(entry.width ? entry.width : 256);
    EXPECT_EQ(entry.bit_count, 32);
    const std::string_view image = resource_bytes(RT_ICON, entry.id);
    // The length is given so that all eight bytes of the PNG signature are compared.
    EXPECT_EQ(image.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8)) << "image " << i;
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));
}

TEST(Resources, VersionBlockSaysTesvo030LanguageNeutralUnicode) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const DWORD size = GetFileVersionInfoSizeW(self, nullptr);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(self, 0, size, block.data()));
  auto text = [&](const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT length = 0;
    // The eight digits are the language, 0000 for neutral, and the code page, 04b0 or 1200 for
    // Unicode. A block under another language is not found and gives an empty text.
    const std::wstring path = std::wstring(L"\\StringFileInfo\\000004b0\\") + name;
    if (!VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length)) return std::string();
    return from_wide(value);
  };
  EXPECT_EQ(text(L"FileVersion"), "0.3.0");
  EXPECT_EQ(text(L"ProductVersion"), "0.3.0");
  EXPECT_EQ(text(L"ProductName"), "Tesvo");
  EXPECT_EQ(text(L"FileDescription"), "Tesvo");
  EXPECT_FALSE(text(L"CompanyName").empty());
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // The major number is the high word and the minor the low one, so 0.3 is built with the 3 first.
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(3, 0));
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
}

TEST(Resources, ManifestAsksForCommonControls6AndPerMonitorDpiAwareness) {
  const std::string manifest(resource_bytes(MAKEINTRESOURCEW(24), 1));
  EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos);
  EXPECT_NE(manifest.find("PerMonitorV2"), std::string::npos);
  EXPECT_NE(manifest.find("true/pm"), std::string::npos);
}

}  // namespace
}  // namespace tesvo::platform::win32
