#include "platform/win32/clipboard_win32.h"

#include <windows.h>

#include <cstring>
#include <thread>

#include "imaging/clipboard_payload.h"
#include "imaging/export_file.h"

namespace tesvo::platform::win32 {
namespace {

constexpr char kUnknownErrorPrefix[] = "Unknown error while interacting with the clipboard: ";

std::string last_error_text() { return imaging::system_error_text(static_cast<int>(GetLastError())); }

struct ClipboardSession {
  ~ClipboardSession() { CloseClipboard(); }
};

// Hands a copy of the bytes to the system in movable global memory, which then belongs to the clipboard.
std::optional<std::string> place(UINT format, const unsigned char* data, std::size_t size) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (!memory) return std::string(kUnknownErrorPrefix) + "Could not allocate global memory object: " + last_error_text();
  void* target = GlobalLock(memory);
  if (!target) {
    std::string text = std::string(kUnknownErrorPrefix) + "Could not lock the global memory object: " + last_error_text();
    GlobalFree(memory);
    return text;
  }
  std::memcpy(target, data, size);
  GlobalUnlock(memory);
  if (!SetClipboardData(format, memory)) {
    std::string text = std::string(kUnknownErrorPrefix) + "SetClipboardData failed with error: " + last_error_text();
    GlobalFree(memory);
    return text;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> set_clipboard(const std::vector<ClipboardItem>& items, ClipboardOpening opening) {
  bool opened = false;
  for (int attempt = 1; attempt <= opening.attempts && !opened; ++attempt) {
    opened = OpenClipboard(nullptr);
    if (!opened && attempt < opening.attempts) std::this_thread::sleep_for(opening.wait);
  }
  if (!opened) return std::string(kClipboardHeldText);
  ClipboardSession session;
  if (!EmptyClipboard()) {
    const DWORD code = GetLastError();
    return std::string(kUnknownErrorPrefix) + "Failed to empty the clipboard. Got error code: OSError(" +
           std::to_string(code) + "): " + imaging::system_error_text(static_cast<int>(code));
  }
  for (const auto& item : items) {
    if (item.mime == "image/png") {
      const UINT png = RegisterClipboardFormatW(L"PNG");
      if (!png)
        return std::string(kUnknownErrorPrefix) + "Cannot register PNG clipboard format.: " + last_error_text();
      if (auto failed = place(png, item.bytes.data(), item.bytes.size())) return failed;
    } else if (item.mime == "image/bmp") {
      // CF_DIBV5 holds the bitmap without the file header in front.
      const std::size_t skip = imaging::kBitmapFileHeaderSize;
      if (item.bytes.size() < skip + imaging::kBitmapV5HeaderSize) return std::string("Invalid bitmap");
      if (auto failed = place(CF_DIBV5, item.bytes.data() + skip, item.bytes.size() - skip)) return failed;
    }
  }
  return std::nullopt;
}

}  // namespace tesvo::platform::win32
