/*
 * Reads the Windows build number straight from the registry, and reads or changes other values by
 * running the system's registry tool as a child process. The query and autostart methods of
 * `RegTool` all go through `run`, which quotes the arguments, starts the child with both output
 * streams on pipes and returns its exit code with the text. They judge by that exit code or by the
 * printed text. `RegTool` keeps only the program's path, so one run leaves nothing behind for the
 * next.
 */
#include "platform/win32/registry_win32.h"

#include <windows.h>

#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/wide_text.h"

namespace tesvo::platform::win32 {
namespace {

// Reads a pipe until the writer closes it.
std::string read_to_end(HANDLE pipe) {
  std::string out;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) out.append(buffer, n);
  return out;
}

// Owns both ends of an anonymous pipe and closes whatever is still open, so an early return from
// `run` leaks no handle.
struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  bool open() {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(&read, &write, &inherit, 0)) return false;
    // Only the child's end is inherited.
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    return true;
  }
  // Nulling the handle makes a second call, such as the destructor's, do nothing.
  void close_write() {
    if (write) CloseHandle(write);
    write = nullptr;
  }
  ~Pipe() {
    close_write();
    if (read) CloseHandle(read);
  }
};

}  // namespace

std::optional<std::uint32_t> parse_build_number(std::u16string_view text) {
  if (!text.empty() && text.front() == u'+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c - u'0');
    // Checked after each digit, so the 64-bit value cannot wrap however long the text is:
    // 4294967295 passes, 4294967296 gives none.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<std::uint32_t> windows_build_number() {
  wchar_t data[1024] = {};  // 2048 bytes
  DWORD size = sizeof data;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"CurrentBuildNumber",
                   RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
    return std::nullopt;
  std::u16string_view text(reinterpret_cast<const char16_t*>(data), size / sizeof(wchar_t));
  // The returned size counts the terminating null, which the digit check would otherwise reject.
  if (const auto nul = text.find(u'\0'); nul != text.npos) text = text.substr(0, nul);
  for (char16_t c : text)
    if (c >= 0xD800 && c <= 0xDFFF) return std::nullopt;  // no surrogate belongs in a number
  return parse_build_number(text);
}

std::wstring quote_argument(std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == argument.npos) return std::wstring(argument);
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count double only before a quote.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  // Trailing backslashes are doubled because the closing quote follows them: `C:\a b\` becomes
  // `"C:\a b\\"`.
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

RegTool::RegTool() {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  program_ = length > 0 && length < MAX_PATH ? from_wide(std::wstring_view(folder, length)) + "\\reg.exe" : "reg.exe";
}

RegRun RegTool::run(const std::vector<std::string>& arguments) const {
  RegRun result;
  const std::wstring program = to_wide(program_);
  std::wstring command_line = quote_argument(program);
  for (const auto& argument : arguments) command_line += L" " + quote_argument(to_wide(argument));

  Pipe output, errors;
  if (!output.open() || !errors.open()) return result;
  // Only the two pipe ends go to the child: a pipe of another run inherited along would keep that run's reads
  // from ending until this child ends too.
  HANDLE inherited[] = {output.write, errors.write};
  SIZE_T list_size = 0;
  // This first call is expected to fail; it only reports how many bytes the list needs.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<unsigned char> list_memory(list_size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &list_size)) return result;
  // The list refers to `inherited` rather than copying it, so the array must live until the list
  // is deleted.
  const bool listed = UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                sizeof inherited, nullptr, nullptr);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdOutput = output.write;
  startup.StartupInfo.hStdError = errors.write;
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, hence the mutable buffer. Handle inheritance
  // must be TRUE for the handle list to work.
  const bool created = listed && CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                                CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                                &startup.StartupInfo, &process);
  DeleteProcThreadAttributeList(attributes);
  if (!created) return result;
  result.started = true;
  // The child holds the write ends now; closing ours lets the reads end with the child.
  output.close_write();
  errors.close_write();
  // Both pipes are drained at once: a child blocked on a full standard error would never end.
  std::thread error_reader([&] { result.errors = read_to_end(errors.read); });
  result.output = read_to_end(output.read);
  error_reader.join();
  // Waiting comes after both reads, since a child blocked on a full pipe would not exit.
  WaitForSingleObject(process.hProcess, INFINITE);
  // An unreadable exit code counts as 1, so `succeeded()` is false.
  DWORD code = 1;
  if (!GetExitCodeProcess(process.hProcess, &code)) code = 1;
  result.exit_code = code;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return result;
}

bool RegTool::snipping_key_enabled() const {
  const RegRun run = this->run({"query", "HKCU\\Control Panel\\Keyboard", "/v", "PrintScreenKeyForSnippingEnabled"});
  if (!run.started) return true;
  // `reg` prints a DWORD in hexadecimal, so 0 appears as `0x0` and 1 as `0x1`. A failed query
  // prints no value and therefore counts as on.
  return imaging::utf16_to_utf8(imaging::utf8_to_utf16(run.output)).find("0x0") == std::string::npos;
}

bool RegTool::autostart_enabled() const { return run({"query", kRunKey, "/v", kRunValue}).succeeded(); }

bool RegTool::set_autostart(bool enabled, const std::string& program_path) const {
  // The inner quotes keep a path with spaces together when the Run value is executed;
  // `quote_argument` escapes them for the trip through `reg`. `/f` suppresses the confirmation
  // prompt, which nobody could answer here.
  if (enabled)
    return run({"add", kRunKey, "/v", kRunValue, "/t", "REG_SZ", "/d", "\"" + program_path + "\" --tray", "/f"})
        .succeeded();
  return run({"delete", kRunKey, "/v", kRunValue, "/f"}).succeeded();
}

Result<std::string> running_program_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return Failure{platform::system_error_text(static_cast<int>(GetLastError()))};
    // A result that fits is shorter than the buffer, because the null needs a place; a length
    // equal to the size means truncation, and the next try doubles it, from 260 to 520 and so on.
    if (length < path.size()) return from_wide(std::wstring_view(path.data(), length));
    path.resize(path.size() * 2);  // truncated: a longer path than MAX_PATH
  }
}

}  // namespace tesvo::platform::win32
