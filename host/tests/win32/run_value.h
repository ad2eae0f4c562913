// The Run value "Tesvo" as the registry holds it, read directly: `reg` prints it in the console's code page,
// which has no room for every letter of a path.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace tesvo::platform::win32 {

inline std::optional<std::wstring> run_value() {
  wchar_t data[1024];
  DWORD size = sizeof data;
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"Tesvo", RRF_RT_REG_SZ,
                   nullptr, data, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return std::wstring(data);
}

}  // namespace tesvo::platform::win32
