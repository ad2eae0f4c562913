/*
 * Lets FormatMessageW allocate the message for an error code, then copies it, trims trailing white
 * space and returns it as UTF-8.
 */
#include "platform/win32/system_text.h"

#include <windows.h>

#include "platform/win32/wide_text.h"

namespace tesvo::platform::win32 {

std::string system_description(std::uint32_t code) {
  wchar_t* message = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  // The copy comes first because the system's buffer must go back through LocalFree.
  std::wstring text = length && message ? std::wstring(message, length) : std::wstring();
  if (message) LocalFree(message);
  while (!text.empty() && (text.back() == L' ' || (text.back() >= L'\t' && text.back() <= L'\r'))) text.pop_back();
  return from_wide(text);
}

}  // namespace tesvo::platform::win32
