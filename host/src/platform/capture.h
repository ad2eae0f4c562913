// Screen capture behind the platform seam: the monitor under a point and a PNG copy of it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "imaging/result.h"

namespace tesvo::platform {

// A monitor's rectangle on the virtual screen, in physical pixels.
struct MonitorArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool contains(std::int32_t px, std::int32_t py) const {
    return px >= x && py >= y && std::int64_t{px} < std::int64_t{x} + width &&
           std::int64_t{py} < std::int64_t{y} + height;
  }
};

struct PointerPosition {
  double x = 0;
  double y = 0;
};

// One capture: where the monitor lies and its picture as "data:image/png;base64,...".
struct Screenshot {
  MonitorArea area;
  std::string data_url;
};

// Figures of the last capture's steps, for measuring.
struct CaptureTimings {
  double copy_ms = 0;    // screen to memory
  double encode_ms = 0;  // pixel conversion fused with the PNG encoder
  double base64_ms = 0;  // data URL
  std::size_t png_bytes = 0;
};

// A pointer coordinate as a screen point: clamped to 32 bits, fraction dropped, NaN as 0.
std::int32_t to_screen_coordinate(double value);

// The capture of `area` with its PNG as the data URL; the Base64 step and the PNG size go into `timings`.
Screenshot make_screenshot(const MonitorArea& area, std::span<const std::uint8_t> png, CaptureTimings* timings);

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;
  virtual imaging::Result<PointerPosition> pointer_position() = 0;
  // The monitor containing the point, or "Not found monitor".
  virtual imaging::Result<MonitorArea> monitor_at(std::int32_t x, std::int32_t y) = 0;
  // Copies the monitor, converts it to RGBA in place and encodes it. Safe to call from any thread;
  // concurrent captures run one after another and share one pixel buffer.
  virtual imaging::Result<Screenshot> capture_monitor(const MonitorArea& area, CaptureTimings* timings = nullptr) = 0;

  imaging::Result<Screenshot> capture_monitor_at(double x, double y, CaptureTimings* timings = nullptr);
};

inline constexpr char kNotFoundMonitorText[] = "Not found monitor";

// This system's capture; `display` names the X display (null: $DISPLAY) where that applies.
std::unique_ptr<ScreenCapture> make_screen_capture(const char* display = nullptr);

}  // namespace tesvo::platform
