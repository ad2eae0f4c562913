/*
 * Takes a picture of one monitor through GDI and returns it as a PNG. The calls chain:
 * pointer_position gives a point, monitor_at turns a point into the monitor's rectangle, and
 * capture_monitor looks that rectangle up again, copies its pixels, encodes them and wraps the
 * result. A failed system call comes back as a Failure, mostly with the system's own text. The
 * pixel buffer and PNG writer live in the capture object and are reused under its mutex. DPI
 * awareness has to be set before these calls for their coordinates to be physical pixels.
 */
#include "platform/win32/capture_win32.h"

#include <windows.h>

#include <chrono>
#include <cstdio>

#include "platform/win32/registry_win32.h"
#include "platform/win32/wide_text.h"

namespace tesvo::platform {

std::unique_ptr<ScreenCapture> make_screen_capture(const char*) { return std::make_unique<win32::GdiScreenCapture>(); }

namespace win32 {

using imaging::Failure;
using imaging::Result;

namespace {

constexpr char kGetRgbaFailedText[] = "Get RGBA data failed";

double elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// Zero and values negative as signed numbers (an HRESULT already) pass unchanged. A plain error
// code keeps its low 16 bits under the Win32 facility: 5 becomes 0x80070005.
std::uint32_t hresult_from_win32(std::uint32_t error) {
  return static_cast<std::int32_t>(error) <= 0 ? error : (error & 0x0000FFFFu) | 0x80070000u;
}

Failure last_error_failure() { return Failure{capture_system_error_text(GetLastError())}; }

// Looks the function up at run time, so the program still starts on a Windows that lacks it; null
// when the module or the export is missing. A module loaded here is never released, which keeps
// the returned pointer valid.
template <class F>
F system_function(const wchar_t* module, const char* name) {
  HMODULE handle = GetModuleHandleW(module);
  if (!handle) handle = LoadLibraryW(module);
  return handle ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(handle, name))) : nullptr;
}

// The monitor's current display settings: its place on the virtual screen and its pixel size.
Result<MonitorArea> display_mode_area(HMONITOR monitor) {
  MONITORINFOEXW info{};
  // This size tells GetMonitorInfoW that the extended structure was passed, so it also fills
  // szDevice, which EnumDisplaySettingsW needs below.
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return last_error_failure();
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  mode.dmDriverExtra = 0;
  if (!EnumDisplaySettingsW(info.szDevice, ENUM_CURRENT_SETTINGS, &mode)) return last_error_failure();
  return MonitorArea{mode.dmPosition.x, mode.dmPosition.y, mode.dmPelsWidth, mode.dmPelsHeight};
}

// The desktop's device contexts and bitmap of one copy, released in reverse order whatever happened.
class ScreenCopy {
 public:
  // The members are initialised in their declaration order, each handle from the ones before it.
  // The bitmap is made compatible with the screen, not with memory_: a new memory context holds a
  // 1x1 monochrome bitmap and would yield a monochrome one.
  ScreenCopy(std::uint32_t width, std::uint32_t height)
      : desktop_(GetDesktopWindow()),
        screen_(GetWindowDC(desktop_)),
        memory_(CreateCompatibleDC(screen_)),
        bitmap_(CreateCompatibleBitmap(screen_, static_cast<int>(width), static_cast<int>(height))) {
    previous_ = SelectObject(memory_, bitmap_);
  }
  ~ScreenCopy() {
    // The bitmap must leave the context first, because DeleteObject fails on a bitmap that is
    // still selected.
    if (previous_) SelectObject(memory_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(memory_);
    ReleaseDC(desktop_, screen_);
  }
  ScreenCopy(const ScreenCopy&) = delete;
  ScreenCopy& operator=(const ScreenCopy&) = delete;

  // `bgra` must have room for width * height * 4 bytes. BitBlt first copies the screen into the
  // bitmap, then GetDIBits converts it to 32 bits per pixel whatever the display's own format is.
  // The area's x and y may be negative, for a monitor left of or above the primary one.
  Result<imaging::Done> copy(const MonitorArea& area, std::uint8_t* bgra) {
    const int width = static_cast<int>(area.width), height = static_cast<int>(area.height);
    if (!BitBlt(memory_, 0, 0, width, height, screen_, area.x, area.y, SRCCOPY)) return last_error_failure();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biSizeImage = area.width * area.height * 4;
    if (GetDIBits(memory_, bitmap_, 0, area.height, bgra, &info, DIB_RGB_COLORS) == 0)
      return Failure{kGetRgbaFailedText};
    return imaging::Done{};
  }

 private:
  HWND desktop_;
  HDC screen_;
  HDC memory_;
  HBITMAP bitmap_;
  HGDIOBJ previous_ = nullptr;
};

}  // namespace

// Goes on to the next older call only when a function is missing or refuses for a reason other
// than access denied.
DpiAwareness make_process_dpi_aware() {
  using SetContext = BOOL(WINAPI*)(HANDLE);
  using SetAwareness = HRESULT(WINAPI*)(int);
  if (auto set_context = system_function<SetContext>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 (-4), then _PER_MONITOR_AWARE (-3).
    if (set_context(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)))) return DpiAwareness::PerMonitorV2;
    if (GetLastError() == ERROR_ACCESS_DENIED) return DpiAwareness::SetBefore;
    if (set_context(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-3)))) return DpiAwareness::PerMonitor;
    if (GetLastError() == ERROR_ACCESS_DENIED) return DpiAwareness::SetBefore;
  }
  if (auto set_awareness = system_function<SetAwareness>(L"shcore.dll", "SetProcessDpiAwareness")) {
    const HRESULT result = set_awareness(2);  // PROCESS_PER_MONITOR_DPI_AWARE
    if (SUCCEEDED(result)) return DpiAwareness::PerMonitor;
    if (result == E_ACCESSDENIED) return DpiAwareness::SetBefore;
  }
  SetProcessDPIAware();
  return DpiAwareness::SystemWide;
}

std::string capture_system_error_text(std::uint32_t last_error) {
  const std::uint32_t code = hresult_from_win32(last_error);
  wchar_t* message = nullptr;
  DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER;
  DWORD lookup = code;
  HMODULE ntdll = nullptr;
  if (code & 0x10000000u) {
    // A status code of the kernel: its text is in ntdll's message table.
    ntdll = LoadLibraryExA("ntdll.dll", nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    flags |= FORMAT_MESSAGE_FROM_HMODULE;
    // The marker bit is cleared to get back the number the table uses: 0xD0000022 is looked up as
    // 0xC0000022. Only codes that hresult_from_win32 passed through can carry it, since converted
    // ones start with 0x8007.
    lookup = code & ~0x10000000u;
  }
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in `message`, hence
  // the cast; LocalFree has to release it once it is copied.
  const DWORD length = FormatMessageW(flags, ntdll, lookup, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::wstring text = length && message ? std::wstring(message, length) : std::wstring();
  if (message) LocalFree(message);
  if (ntdll) FreeLibrary(ntdll);
  while (!text.empty() && (text.back() == L' ' || (text.back() >= L'\t' && text.back() <= L'\r'))) text.pop_back();
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", code);
  return text.empty() ? std::string(hex) : from_wide(text) + " (" + hex + ")";
}

imaging::AlphaRule screen_alpha_rule(std::optional<std::uint32_t> build_number) {
  return build_number && *build_number >= 9200 ? imaging::AlphaRule::Keep : imaging::AlphaRule::ZeroBecomesOpaque;
}

GdiScreenCapture::GdiScreenCapture() : GdiScreenCapture(Options{}) {}

GdiScreenCapture::GdiScreenCapture(Options options) : options_(std::move(options)) {
  // Fills in an empty option, as capture_monitor calls the function without checking and an empty
  // std::function would throw.
  if (!options_.build_number) options_.build_number = windows_build_number;
}

Result<PointerPosition> GdiScreenCapture::pointer_position() {
  POINT point;
  if (!GetCursorPos(&point)) return last_error_failure();
  return PointerPosition{static_cast<double>(point.x), static_cast<double>(point.y)};
}

Result<MonitorArea> GdiScreenCapture::monitor_at(std::int32_t x, std::int32_t y) {
  // A point in a gap between monitors gives null here, not the nearest monitor.
  HMONITOR monitor = MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONULL);
  if (!monitor || monitor == INVALID_HANDLE_VALUE) return Failure{kNotFoundMonitorText};
  return display_mode_area(monitor);
}

Result<Screenshot> GdiScreenCapture::capture_monitor(const MonitorArea& area, CaptureTimings* timings) {
  // The monitor may have gone (unplugged, display settings changed) since it was looked up: copying a
  // rectangle that is no monitor any more would give a black or partial picture.
  auto still_there = monitor_at(area.x, area.y);
  if (!still_there) return Failure{still_there.error()};
  const MonitorArea& now = still_there.value();
  // Place and size must both match exactly: a monitor switched from 1920x1080 to 1280x720 since
  // the lookup is refused even though its corner is still found.
  if (now.x != area.x || now.y != area.y || now.width != area.width || now.height != area.height)
    return Failure{kNotFoundMonitorText};
  // The limits keep the row length of width * 4 bytes, and the casts to int in ScreenCopy, within
  // a signed 32-bit number.
  if (area.width == 0 || area.height == 0 || area.width > 0x7FFFFFFF / 4 || area.height > 0x7FFFFFFF)
    return Failure{"Invalid image dimensions"};
  const std::uint64_t bytes = std::uint64_t{area.width} * 4 * area.height;
  if (bytes > SIZE_MAX / 2) return Failure{"The pixel buffer is smaller than the monitor"};

  // Held until the return, because the encoder still reads pixels_ after the copy and png_writer_
  // is shared too.
  std::lock_guard lock(mutex_);
  const auto copy_start = std::chrono::steady_clock::now();
  pixels_.assign(static_cast<std::size_t>(bytes), 0);
  {
    // The block releases the GDI objects before encoding starts, so their release counts towards
    // copy_ms.
    ScreenCopy copy(area.width, area.height);
    auto copied = copy.copy(area, pixels_.data());
    if (!copied) return Failure{copied.error()};
  }
  const double copy_ms = elapsed_ms(copy_start);

  const auto encode_start = std::chrono::steady_clock::now();
  auto png = png_writer_.encode_converting(pixels_.data(), area.width, area.height, std::size_t{area.width} * 4,
                                           imaging::PixelOrder::Bgra, screen_alpha_rule(options_.build_number()));
  if (!png) return Failure{png.error()};
  const double encode_ms = elapsed_ms(encode_start);

  // Written only after both steps succeeded, so a capture that fails earlier leaves the caller's
  // timings untouched.
  if (timings) {
    timings->copy_ms = copy_ms;
    timings->encode_ms = encode_ms;
  }
  return make_screenshot(area, png.value(), timings);
}

}  // namespace win32
}  // namespace tesvo::platform

namespace tesvo::platform {

void use_physical_pixels() { win32::make_process_dpi_aware(); }

}  // namespace tesvo::platform
