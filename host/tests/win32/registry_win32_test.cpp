/*
 * Checks what the program reads from and writes to the registry: the Windows build number, its own
 * autostart entry and the setting of the PrintScreen key. The build number is tested both through
 * the real registry value and through its parser alone. Autostart and the key setting go through
 * RegTool, which runs reg.exe and judges its exit code and output, while the tests set up or read
 * the same values directly. The tests change real values of the machine and the user, and the
 * build number is put back by a guard object.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/win32/registry_win32.h"
#include "platform/win32/wide_text.h"
#include "run_value.h"

namespace tesvo::platform::win32 {
namespace {

void set_snipping_value(std::optional<DWORD> value) {
  // Without a value the entry is deleted, which stands for a system where the setting was never
  // made.
  if (value) {
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Keyboard", L"PrintScreenKeyForSnippingEnabled", REG_DWORD,
                    &*value, sizeof *value);
  } else {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Keyboard", L"PrintScreenKeyForSnippingEnabled");
  }
}

// Sets CurrentBuildNumber for one test and puts the system's own value back afterwards.
class BuildNumberValue {
 public:
  BuildNumberValue() {
    RegGetValueW(HKEY_LOCAL_MACHINE, kKey, L"CurrentBuildNumber", RRF_RT_REG_SZ, nullptr, saved_, &saved_size_);
  }
  ~BuildNumberValue() { RegSetKeyValueW(HKEY_LOCAL_MACHINE, kKey, L"CurrentBuildNumber", REG_SZ, saved_, saved_size_); }
  bool set_text(const std::wstring& text) {
    // The size is in bytes and includes the terminating null. Writing under HKEY_LOCAL_MACHINE
    // needs administrator rights, so the result is returned for the tests to assert.
    return RegSetKeyValueW(HKEY_LOCAL_MACHINE, kKey, L"CurrentBuildNumber", REG_SZ, text.c_str(),
                           static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }
  // Stores the number under the same name but with another type, which the reader has to refuse.
  bool set_number(DWORD value) {
    return RegSetKeyValueW(HKEY_LOCAL_MACHINE, kKey, L"CurrentBuildNumber", REG_DWORD, &value, sizeof value) ==
           ERROR_SUCCESS;
  }

 private:
  static constexpr const wchar_t* kKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  wchar_t saved_[1024] = {};
  // The buffer's size going in, and the size of the saved value after the read, which the
  // destructor writes back.
  DWORD saved_size_ = sizeof saved_;
};

TEST(BuildNumber, IsReadFromTheRegistryAsAStringOnly) {
  ASSERT_TRUE(windows_build_number().has_value());
  BuildNumberValue value;
  ASSERT_TRUE(value.set_text(L"22631"));
  EXPECT_EQ(windows_build_number(), 22631u);
  ASSERT_TRUE(value.set_text(L"+9200"));
  EXPECT_EQ(windows_build_number(), 9200u);
  ASSERT_TRUE(value.set_text(L"9200 "));
  EXPECT_EQ(windows_build_number(), std::nullopt);
  // With its terminating null the text takes 3002 bytes.
  ASSERT_TRUE(value.set_text(std::wstring(1500, L'1')));  // longer than the 2048-byte buffer
  EXPECT_EQ(windows_build_number(), std::nullopt);
  ASSERT_TRUE(value.set_number(22631));
  EXPECT_EQ(windows_build_number(), std::nullopt);
}

TEST(BuildNumber, OnlyAnOptionalPlusAndDigitsMakeANumber) {
  const struct {
    std::u16string text;
    std::optional<std::uint32_t> want;
  } cases[] = {
      {u"22631", 22631},
      {u"9200", 9200},
      {u"+9200", 9200},
      {u"4294967295", 4294967295u},
      {u"", {}},
      {u"+", {}},
      {u"9200 ", {}},
      {u"-1", {}},
      {u" 9200", {}},
      {u"4294967296", {}},
      {u"99999999999999999999", {}},
      {u"92a0", {}},
  };
  // 4294967295 is the largest 32-bit number. One more must give no number instead of wrapping
  // round to 0.
  for (const auto& c : cases) EXPECT_EQ(parse_build_number(c.text), c.want) << imaging::utf16_to_utf8(c.text);
}

TEST(Reg, RunValueRoundTripsThroughTheTool) {
  const RegTool reg;
  // The path has spaces, a letter outside ASCII and quotes, each of which could be damaged on the
  // way through the tool's command line.
  const std::string program = "C:\\Program Files\\Użytkownik \"x\"\\tesvo.exe";
  ASSERT_TRUE(reg.set_autostart(true, program));
  EXPECT_TRUE(reg.autostart_enabled());
  // The stored value holds the path exactly as given, its inner quotes included, between two added
  // quotes.
  EXPECT_EQ(run_value(), L"\"" + to_wide(program) + L"\" --tray");
  // Written again over the old value, then removed; removing a missing value fails.
  EXPECT_TRUE(reg.set_autostart(true, "C:\\tesvo.exe"));
  EXPECT_EQ(run_value(), L"\"C:\\tesvo.exe\" --tray");
  EXPECT_TRUE(reg.set_autostart(false, ""));
  EXPECT_FALSE(reg.autostart_enabled());
  EXPECT_EQ(run_value(), std::nullopt);
  EXPECT_FALSE(reg.set_autostart(false, ""));
}

TEST(Reg, SnippingKeyIsOffOnlyWhenTheToolPrintsZero) {
  const RegTool reg;
  const struct {
    std::optional<DWORD> value;
    bool want;
  } cases[] = {{0, false}, {1, true}, {std::nullopt, true}};
  for (const auto& c : cases) {
    set_snipping_value(c.value);
    // A missing value counts as on, so only a stored 0 turns the key off.
    EXPECT_EQ(reg.snipping_key_enabled(), c.want) << (c.value ? std::to_string(*c.value) : "missing");
  }
}

TEST(Reg, AMissingToolReadsAsNoAutostartAndSnippingOn) {
  const RegTool missing("C:\\nowhere\\reg.exe");
  // A tool that cannot be started is reported by `started`, and each reader then falls back to its
  // own default.
  EXPECT_FALSE(missing.run({"query", "HKCU"}).started);
  EXPECT_FALSE(missing.autostart_enabled());
  EXPECT_TRUE(missing.snipping_key_enabled());
  EXPECT_FALSE(missing.set_autostart(true, "C:\\tesvo.exe"));
}

TEST(Reg, OutputsAreReadToTheirEndsAndTheExitStatusKept) {
  const RegTool reg;
  const RegRun missing = reg.run({"query", "HKCU\\Software\\Tesvo-does-not-exist"});
  // The tool itself ran, and only its exit code tells that the key is missing.
  EXPECT_TRUE(missing.started);
  EXPECT_NE(missing.exit_code, 0u);
  const RegRun listing = reg.run({"query", "HKCU\\Control Panel"});
  EXPECT_EQ(listing.exit_code, 0u);
  EXPECT_NE(listing.output.find("Keyboard"), std::string::npos);
}

TEST(Reg, TheRunValueNamesTheRunningProgram) {
  const auto path = running_program_path();
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(path.value()[1], ':');
  // The file name with its backslash is 16 characters long.
  EXPECT_EQ(path.value().substr(path.value().size() - 16), "\\win32_tests.exe");
}

TEST(Reg, ArgumentsAreQuotedForTheRunTime) {
  const struct {
    std::wstring argument, want;
  } cases[] = {
      {L"query", L"query"},
      {L"", L"\"\""},
      {L"HKCU\\Control Panel\\Keyboard", L"\"HKCU\\Control Panel\\Keyboard\""},
      {L"\"C:\\a b\\t.exe\" --tray", L"\"\\\"C:\\a b\\t.exe\\\" --tray\""},
      {L"ends with\\", L"\"ends with\\\\\""},
  };
  // Text without spaces stays bare, and an empty argument needs quotes to exist at all. Inner
  // quotes get a backslash, and a backslash at the end is doubled so that it does not escape the
  // closing quote; other backslashes stay single.
  for (const auto& c : cases) EXPECT_EQ(quote_argument(c.argument), c.want);
}

}  // namespace
}  // namespace tesvo::platform::win32
