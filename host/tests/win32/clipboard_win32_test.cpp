/*
 * Tests copying a picture to the real Windows clipboard as PNG and as a version 5 bitmap, and what
 * happens while another process holds the clipboard. The items come from the imaging encoders, go
 * through set_clipboard and are read back with plain Windows calls. The clipboard is shared with
 * every program in the session, so these tests replace its content and can be disturbed by others
 * that use it meanwhile.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstring>
#include <string>

#include "imaging/clipboard_payload.h"
#include "imaging/picture.h"
#include "platform/win32/clipboard_win32.h"

namespace tesvo::platform::win32 {
namespace {

imaging::Picture sample_picture() {
  // 3 x 2, one transparent and one half-transparent pixel: rows must come back upright and alpha straight.
  return {3, 2, {255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 128, 10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255}};
}

std::vector<ClipboardItem> items_of(const imaging::Picture& picture) {
  imaging::PngWriter writer;
  auto png = imaging::clipboard_png(writer, picture);
  auto bmp = imaging::bmp_file_v5(picture);
  return {{"image/png", {png.value().begin(), png.value().end()}}, {"image/bmp", {bmp.begin(), bmp.end()}}};
}

// The caller must have the clipboard open. The handle still belongs to the clipboard, so the bytes
// are copied out and nothing is freed. GlobalSize may report more than was asked for at
// allocation, so the result can have extra bytes at its end.
std::vector<std::uint8_t> clipboard_bytes(UINT format) {
  std::vector<std::uint8_t> out;
  HANDLE data = GetClipboardData(format);
  if (!data) return out;
  const auto* p = static_cast<const std::uint8_t*>(GlobalLock(data));
  if (p) out.assign(p, p + GlobalSize(data));
  GlobalUnlock(data);
  return out;
}

// Little-endian. The top byte is widened to unsigned first, since 255 shifted by 24 does not fit
// in an int.
std::uint32_t u32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }

bool put_text(const wchar_t* text) {
  if (!OpenClipboard(nullptr)) return false;
  EmptyClipboard();
  // The text format needs its terminating null, hence the one character more.
  const std::size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  std::memcpy(GlobalLock(memory), text, bytes);
  GlobalUnlock(memory);
  // From here on the system owns the memory, so it is not freed.
  SetClipboardData(CF_UNICODETEXT, memory);
  CloseClipboard();
  return true;
}

TEST(Clipboard, PictureRoundTripsInBothFormatsPngFirst) {
  const imaging::Picture picture = sample_picture();
  ASSERT_TRUE(set_clipboard(items_of(picture)).ok());

  ASSERT_TRUE(OpenClipboard(nullptr));
  const UINT png_format = RegisterClipboardFormatW(L"PNG");
  std::vector<UINT> order;
  // Formats are listed in the order they were set, followed by those Windows derives from them, so
  // there may be more than two. A program that takes the first one it knows gets the PNG.
  for (UINT f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f)) order.push_back(f);
  const auto png = clipboard_bytes(png_format);
  const auto dib = clipboard_bytes(CF_DIBV5);
  CloseClipboard();

  // The checks wait until the clipboard is closed, because a failed ASSERT leaves the test at once
  // and would keep it open.
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order[0], png_format);
  EXPECT_EQ(order[1], static_cast<UINT>(CF_DIBV5));

  auto decoded = imaging::decode_png(png);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded.value().width, 3u);
  EXPECT_EQ(decoded.value().rgba, picture.rgba);

  ASSERT_GE(dib.size(), imaging::kBitmapV5HeaderSize + picture.rgba.size());
  // The data starts with the 124-byte header itself, without the file header that a .bmp file has
  // in front.
  EXPECT_EQ(u32(&dib[0]), 124u);
  EXPECT_EQ(u32(&dib[4]), 3u);
  EXPECT_EQ(u32(&dib[8]), 2u);  // positive: bottom-up
  EXPECT_EQ(u32(&dib[16]), static_cast<std::uint32_t>(BI_BITFIELDS));
  // Offset 52 is the alpha mask: alpha is the top byte of each pixel.
  EXPECT_EQ(u32(&dib[52]), 0xFF000000u);
  // The last row comes first, each pixel blue, green, red, alpha.
  const std::uint8_t* pixels = &dib[imaging::kBitmapV5HeaderSize];
  const std::uint8_t first_stored[] = {30, 20, 10, 255};
  const std::uint8_t transparent_stored[] = {0, 255, 0, 0};
  EXPECT_EQ(std::memcmp(pixels, first_stored, 4), 0);
  // A row of three pixels takes 12 bytes, so this is the second pixel of the top row. Its green
  // survives although its alpha is 0.
  EXPECT_EQ(std::memcmp(pixels + 12 + 4, transparent_stored, 4), 0);

  // An item the clipboard has no form for is refused before anything is emptied.
  EXPECT_EQ(set_clipboard({{"text/plain", {'x'}}}).error(), "No clipboard format for text/plain");
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_TRUE(IsClipboardFormatAvailable(png_format));
  CloseClipboard();
}

// Another process keeps the clipboard open while it runs (clipboard_holder.exe beside the tests).
class ClipboardHolder {
 public:
  // Both events exist before the other process starts, so it can find them by name, and the
  // process id in the names keeps parallel test runs apart. The holder counts as started only once
  // it has signalled, within ten seconds, that it has the clipboard.
  ClipboardHolder() {
    const std::wstring tag = std::to_wstring(GetCurrentProcessId());
    held_ = CreateEventW(nullptr, TRUE, FALSE, (L"tesvo-held-" + tag).c_str());
    release_ = CreateEventW(nullptr, TRUE, FALSE, (L"tesvo-release-" + tag).c_str());
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring program = self;
    program = program.substr(0, program.find_last_of(L'\\') + 1) + L"clipboard_holder.exe";
    // CreateProcessW may write to its command line, so it gets a buffer of its own. The first word
    // stands in the place of the program name.
    std::wstring command = L"holder tesvo-held-" + tag + L" tesvo-release-" + tag;
    STARTUPINFOW startup{sizeof startup};
    started_ = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                              nullptr, &startup, &process_) &&
               WaitForSingleObject(held_, 10000) == WAIT_OBJECT_0;
  }
  ~ClipboardHolder() {
    // Asks the process to let go and then waits for it to end, so the clipboard is normally free
    // again when the destructor returns.
    SetEvent(release_);
    if (process_.hProcess) {
      WaitForSingleObject(process_.hProcess, 10000);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    CloseHandle(held_);
    CloseHandle(release_);
  }
  bool holding() const { return started_; }

 private:
  HANDLE held_, release_;
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

TEST(Clipboard, HeldByAnotherClientGivesUpAfterTheRetriesAndKeepsItsContent) {
  ASSERT_TRUE(put_text(L"earlier content"));
  Result<Done> result = Done{};
  std::chrono::steady_clock::duration waited{};
  {
    ClipboardHolder other;
    ASSERT_TRUE(other.holding());
    const auto start = std::chrono::steady_clock::now();
    // The holder lives only within this block, so the clipboard can be opened again below to look
    // at what is left in it.
    result = set_clipboard(items_of(sample_picture()));
    waited = std::chrono::steady_clock::now() - start;
  }
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), kClipboardHeldText);
  // Five waits of 5 ms at the least.
  EXPECT_GE(waited, std::chrono::milliseconds(25));
  ASSERT_TRUE(OpenClipboard(nullptr));
  // The earlier text is still there and no PNG was added, so the failed copy gave up before
  // emptying anything.
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_FALSE(IsClipboardFormatAvailable(RegisterClipboardFormatW(L"PNG")));
  CloseClipboard();
  // Free again: the next copy goes through.
  EXPECT_TRUE(set_clipboard(items_of(sample_picture())).ok());
}

}  // namespace
}  // namespace tesvo::platform::win32
