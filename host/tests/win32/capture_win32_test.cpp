/*
 * Tests the GDI screen capture on the real desktop. A window paints a computed pattern, the
 * monitor below it is captured, and the picture is taken back through data URL, base64 and PNG to
 * single pixels that are compared with the same formula. Further tests cover DPI awareness, the
 * pointer, the alpha rule, monitors that no longer match and error texts. They need a desktop
 * session, as one opens a window and another moves the pointer.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "imaging/base64.h"
#include "imaging/picture.h"
#include "platform/win32/capture_win32.h"

namespace tesvo::platform::win32 {
namespace {

// Colour of the pattern at one pixel: bands of red and green ramps, a blue checker.
COLORREF pattern(int x, int y) { return RGB((x * 7) & 0xFF, (y * 11) & 0xFF, ((x / 4 + y / 4) % 2) ? 0xF0 : 0x10); }

// A top-most window painted with the pattern from a DIB, so that every pixel is known.
class PatternWindow {
 public:
  PatternWindow(int x, int y, int width, int height) : width_(width), height_(height) {
    WNDCLASSW type{};
    type.lpfnWndProc = procedure;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"TesvoPattern";
    RegisterClassW(&type);
    window_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"TesvoPattern", L"", WS_POPUP | WS_VISIBLE, x, y,
                              width, height, nullptr, nullptr, type.hInstance, nullptr);
    // Messages sent during creation arrive before this pointer is set, and the procedure leaves
    // them to the default handling. The window is therefore invalidated afterwards, so that it
    // paints once more, now with the pattern.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    InvalidateRect(window_, nullptr, TRUE);
    UpdateWindow(window_);
    settle();
  }
  ~PatternWindow() { DestroyWindow(window_); }

  // Lets the window system map and paint the window.
  void settle() {
    // Twelve rounds of 25 ms, about 300 ms in all. Messages are handled in each round because the
    // window belongs to this thread and nothing else would dispatch them.
    for (int i = 0; i < 12; ++i) {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
      RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
      Sleep(25);
    }
  }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<PatternWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_PAINT && self) {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      std::vector<std::uint32_t> pixels;
      for (int y = 0; y < self->height_; ++y)
        for (int x = 0; x < self->width_; ++x) {
          const COLORREF c = pattern(x, y);
          // A COLORREF has red in its lowest byte, a 32-bit DIB pixel has blue there. For x = 1, y
          // = 0 the colour 0x00100007 is therefore stored as 0x00070010.
          pixels.push_back(GetBValue(c) | (GetGValue(c) << 8) | (GetRValue(c) << 16));
        }
      BITMAPINFO info{};
      // The negative height marks the rows as top-down, matching the loop above, which starts with
      // the top row.
      info.bmiHeader = {sizeof(BITMAPINFOHEADER), self->width_, -self->height_, 1, 32, BI_RGB};
      SetDIBitsToDevice(dc, 0, 0, self->width_, self->height_, 0, 0, 0, self->height_, pixels.data(), &info,
                        DIB_RGB_COLORS);
      EndPaint(window, &paint);
      return 0;
    }
    // A nonzero answer says the background is dealt with, so only the pattern is ever drawn.
    if (message == WM_ERASEBKGND) return 1;
    return DefWindowProcW(window, message, wparam, lparam);
  }
  HWND window_ = nullptr;
  int width_, height_;
};

// Problems are recorded without ending the test. A picture that cannot be decoded comes back
// empty, and the caller's check of its size then stops the test.
imaging::Picture decode_data_url(const std::string& data_url) {
  const std::string prefix = "data:image/png;base64,";
  EXPECT_EQ(data_url.rfind(prefix, 0), 0u);
  auto bytes = imaging::decode_base64_payload(std::string_view(data_url).substr(prefix.size()));
  EXPECT_TRUE(bytes.ok());
  auto picture = imaging::decode_png(bytes.value());
  EXPECT_TRUE(picture.ok()) << (picture.ok() ? "" : picture.error());
  return picture.ok() ? std::move(picture).value() : imaging::Picture{};
}

struct AlphaCase {
  std::optional<std::uint32_t> build;
  bool alpha_kept;
};

TEST(GdiCapture, CopiesTheMonitorUnderThePointPixelForPixel) {
  // Must come before the window is created: with scaling in effect, window coordinates and
  // captured pixels would otherwise be in different units.
  make_process_dpi_aware();
  const int left = 40, top = 30, width = 96, height = 64;
  PatternWindow window(left, top, width, height);
  // Build 7601 counts as old: alpha 0 from GDI becomes opaque.
  GdiScreenCapture capture(GdiScreenCapture::Options{[] { return std::optional<std::uint32_t>(7601); }});
  auto area = capture.monitor_at(left + 5, top + 5);
  ASSERT_TRUE(area.ok()) << area.error();
  EXPECT_TRUE(area.value().contains(left, top));
  // The primary monitor has its top left corner at (0, 0), so the window lies on it and its width
  // can be compared with the system's own figure.
  EXPECT_EQ(area.value().width, static_cast<std::uint32_t>(GetSystemMetrics(SM_CXSCREEN)));

  // On a busy machine the window may reach the screen late: a few tries, each after more painting.
  int wrong = -1;
  // The window is settled again after each try, and the loop ends at the first copy without a
  // wrong pixel.
  for (int attempt = 0; attempt < 5 && wrong != 0; ++attempt, window.settle()) {
    CaptureTimings timings;
    auto shot = capture.capture_monitor_at(left + 5.9, top + 5.2, &timings);
    ASSERT_TRUE(shot.ok()) << shot.error();
    const imaging::Picture picture = decode_data_url(shot.value().data_url);
    ASSERT_EQ(picture.width, area.value().width);
    ASSERT_EQ(picture.height, area.value().height);
    // 22 is the length of "data:image/png;base64,", the part in front of the payload.
    EXPECT_EQ(timings.png_bytes, imaging::decode_base64_payload(shot.value().data_url.substr(22)).value().size());
    wrong = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // Moves from window to monitor coordinates, at four bytes a pixel. On a monitor at (0, 0)
        // that is 1920 wide, pixel (2, 1) of the window is at ((30 + 1) * 1920 + 42) * 4 = 238248.
        const std::size_t at =
            (std::size_t(top - area.value().y + y) * picture.width + (left - area.value().x + x)) * 4;
        const COLORREF want = pattern(x, y);
        const std::uint8_t* got = &picture.rgba[at];
        if (got[0] != GetRValue(want) || got[1] != GetGValue(want) || got[2] != GetBValue(want) || got[3] != 255)
          ++wrong;
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "pixels that differ from the painted pattern";
}

TEST(GdiCapture, TheProcessIsDpiAwarePerMonitor) {
  use_physical_pixels();
  EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()), DPI_AWARENESS_PER_MONITOR_AWARE);
  // Set already (by the manifest these tests carry, or by the call above): the refusal ends the chain.
  EXPECT_EQ(make_process_dpi_aware(), DpiAwareness::SetBefore);
  EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()), DPI_AWARENESS_PER_MONITOR_AWARE);
}

TEST(GdiCapture, ThePointerIsWhereItWasPut) {
  // This moves the real pointer, so a mouse in use at that moment can make the test fail.
  ASSERT_TRUE(SetCursorPos(123, 77));
  auto pointer = GdiScreenCapture().pointer_position();
  ASSERT_TRUE(pointer.ok()) << pointer.error();
  EXPECT_EQ(pointer.value().x, 123);
  EXPECT_EQ(pointer.value().y, 77);
}

TEST(GdiCapture, AlphaOfTheCopyFollowsTheBuildNumber) {
  // 9199 and 9200 stand on either side of the limit. An unknown build number is treated like an
  // old one.
  const AlphaCase cases[] = {{7601, false}, {9199, false}, {std::nullopt, false}, {9200, true}, {22631, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(screen_alpha_rule(c.build),
              c.alpha_kept ? imaging::AlphaRule::Keep : imaging::AlphaRule::ZeroBecomesOpaque);
  }
}

TEST(GdiCapture, AMonitorThatIsGoneIsNotCopied) {
  GdiScreenCapture capture;
  // Far outside the desktop, yet still within the range of an int.
  auto nowhere = capture.monitor_at(1 << 30, 1 << 30);
  ASSERT_FALSE(nowhere.ok());
  EXPECT_EQ(nowhere.error(), kNotFoundMonitorText);

  auto real = capture.monitor_at(0, 0);
  ASSERT_TRUE(real.ok()) << real.error();
  // What the pointer query found, after the monitor went away or changed its settings.
  MonitorArea moved = real.value();
  moved.x += 1 << 28;
  MonitorArea resized = real.value();
  resized.width += 640;
  // The area is compared with the monitors present at the time of the copy, in place and in size.
  // Without that, a stale area would give a picture of the wrong part of the desktop.
  for (const MonitorArea& gone : {moved, resized}) {
    auto shot = capture.capture_monitor(gone);
    ASSERT_FALSE(shot.ok());
    EXPECT_EQ(shot.error(), kNotFoundMonitorText);
  }
}

TEST(GdiCapture, SystemErrorsReadAsMessageAndCode) {
  const std::string denied = capture_system_error_text(ERROR_ACCESS_DENIED);
  // The ending compared next is 13 characters long, so a greater length proves that a message
  // stands before it. The message itself depends on the language of the system and is not
  // compared.
  ASSERT_GT(denied.size(), 13u);
  EXPECT_EQ(denied.substr(denied.size() - 13), " (0x80070005)");
  // A code without a system message is the code alone.
  EXPECT_EQ(capture_system_error_text(0xABCD), "0x8007ABCD");
}

}  // namespace
}  // namespace tesvo::platform::win32
