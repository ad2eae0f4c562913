#include "platform/win32/clipboard_win32.h"

#include <windows.h>

#include <cstring>
#include <thread>

#include "imaging/clipboard_payload.h"
#include "platform/platform.h"
#include "platform/win32/system_text.h"

namespace tesvo::platform::win32 {
namespace {

constexpr char kUnknownErrorPrefix[] = "Unknown error while interacting with the clipboard: ";

std::string last_error_text() { return platform::system_error_text(static_cast<int>(GetLastError())); }

struct ClipboardSession {
  ~ClipboardSession() { CloseClipboard(); }
};

// Hands a copy of the bytes to the system in movable global memory, which then belongs to the clipboard.
Result<Done> place(UINT format, const unsigned char* data, std::size_t size) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (!memory)
    return Failure{std::string(kUnknownErrorPrefix) + "Could not allocate global memory object: " + last_error_text()};
  void* target = GlobalLock(memory);
  if (!target) {
    Failure failure{std::string(kUnknownErrorPrefix) + "Could not lock the global memory object: " + last_error_text()};
    GlobalFree(memory);
    return failure;
  }
  std::memcpy(target, data, size);
  GlobalUnlock(memory);
  if (!SetClipboardData(format, memory)) {
    Failure failure{std::string(kUnknownErrorPrefix) + "SetClipboardData failed with error: " + last_error_text()};
    GlobalFree(memory);
    return failure;
  }
  return Done{};
}

}  // namespace

// The code stands in the text already, so the description follows without a second one.
std::string empty_clipboard_failure_text(std::uint32_t code) {
  return std::string(kUnknownErrorPrefix) + "Failed to empty the clipboard. Got error code: OSError(" +
         std::to_string(code) + "): " + system_description(code);
}

Result<Done> set_clipboard(const std::vector<ClipboardItem>& items, ClipboardOpening opening) {
  // Every item is checked before the clipboard is touched, so a bad one leaves it as it was.
  struct Placement {
    bool registered_png;
    const unsigned char* data;
    std::size_t size;
  };
  std::vector<Placement> placements;
  for (const auto& item : items) {
    if (item.mime == "image/png") {
      placements.push_back({true, item.bytes.data(), item.bytes.size()});
    } else if (item.mime == "image/bmp") {
      // CF_DIBV5 holds the bitmap without the file header in front.
      const std::size_t skip = imaging::kBitmapFileHeaderSize;
      if (item.bytes.size() < skip + imaging::kBitmapV5HeaderSize || item.bytes[0] != 'B' || item.bytes[1] != 'M')
        return Failure{"Invalid bitmap for the clipboard"};
      placements.push_back({false, item.bytes.data() + skip, item.bytes.size() - skip});
    } else {
      return Failure{"No clipboard format for " + item.mime};
    }
  }

  bool opened = false;
  for (int attempt = 1; attempt <= opening.attempts && !opened; ++attempt) {
    opened = OpenClipboard(nullptr);
    if (!opened && attempt < opening.attempts) std::this_thread::sleep_for(opening.wait);
  }
  if (!opened) return Failure{kClipboardHeldText};
  ClipboardSession session;
  if (!EmptyClipboard()) return Failure{empty_clipboard_failure_text(GetLastError())};
  for (const auto& placement : placements) {
    UINT format = CF_DIBV5;
    if (placement.registered_png) {
      format = RegisterClipboardFormatW(L"PNG");
      if (!format)
        return Failure{std::string(kUnknownErrorPrefix) +
                       "Cannot register PNG clipboard format.: " + last_error_text()};
    }
    if (auto placed = place(format, placement.data, placement.size); !placed) return placed;
  }
  return Done{};
}

}  // namespace tesvo::platform::win32

namespace tesvo::platform {

// The system copies the bytes into memory of its own, so nothing needs to be kept once they are placed.
Result<Done> set_clipboard(const std::vector<ClipboardFormat>& formats, std::shared_ptr<void>) {
  std::vector<win32::ClipboardItem> items;
  items.reserve(formats.size());
  for (const auto& format : formats) {
    items.push_back({format.mime, std::vector<unsigned char>(format.size)});
    format.write(items.back().bytes.data());
  }
  return win32::set_clipboard(items);
}

}  // namespace tesvo::platform
