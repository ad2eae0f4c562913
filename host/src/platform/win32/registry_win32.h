// The registry as the host uses it: the build number read directly, and the Run value and the snipping value
// through the system's registry tool `reg`, started without a console window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tesvo::platform::win32 {

// CurrentBuildNumber of HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion, read afresh; none when the value is
// missing, not a string, too long or not a number.
std::optional<std::uint32_t> windows_build_number();
// An optional "+", then decimal digits only, at most 4294967295.
std::optional<std::uint32_t> parse_build_number(std::u16string_view text);

struct RegRun {
  bool started = false;
  std::uint32_t exit_code = 0;
  std::string output;  // standard output, read to its end
  std::string errors;  // standard error, read to its end
  bool succeeded() const { return started && exit_code == 0; }
};

// The registry tool: reg.exe in the system folder, so that no reg.exe of the working folder or the search
// path is run in its place. Tests point it elsewhere.
class RegTool {
 public:
  RegTool();
  explicit RegTool(std::string program) : program_(std::move(program)) {}

  // Runs the tool with these arguments (each one argument), CREATE_NO_WINDOW, and waits for its end.
  RegRun run(const std::vector<std::string>& arguments) const;

  // The value "PrintScreenKeyForSnippingEnabled" is on unless `reg` prints it as 0; also true when the tool
  // cannot run or the value is missing.
  bool snipping_key_enabled() const;

  // The Run value "Tesvo" exists.
  bool autostart_enabled() const;
  // Writes the Run value as "<program>" --tray, or deletes it; false when `reg` fails.
  bool set_autostart(bool enabled, const std::string& program_path) const;

 private:
  std::string program_;
};

// The running program's full path, or the system's error text when it cannot be had.
Result<std::string> running_program_path();

// One command-line argument quoted so that the C run time's parsing gives it back unchanged.
std::wstring quote_argument(std::wstring_view argument);

inline constexpr char kRunKey[] = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr char kRunValue[] = "Tesvo";

}  // namespace tesvo::platform::win32
