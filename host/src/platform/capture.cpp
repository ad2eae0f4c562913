// The parts of the screen capture that every system shares.
#include "platform/platform.h"

#include <chrono>
#include <cmath>
#include <limits>

#include "imaging/base64.h"

namespace tesvo::platform {

using imaging::Failure;
using imaging::Result;

std::int32_t to_screen_coordinate(double value) {
  // NaN compares false with both limits and would otherwise reach the cast, which is undefined for
  // it.
  if (std::isnan(value)) return 0;
  // The limits are tested before the cast because converting a double outside the target's range
  // is undefined; infinities end here too.
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);  // truncates toward zero
}

Screenshot make_screenshot(const MonitorArea& area, std::span<const std::uint8_t> png, CaptureTimings* timings) {
  constexpr char kDataUrlPrefix[] = "data:image/png;base64,";
  const auto start = std::chrono::steady_clock::now();
  Screenshot shot;
  shot.area = area;
  // The URL is about a third longer than the PNG, so its full length is reserved before anything
  // is written. The -1 leaves out the literal's terminating zero.
  shot.data_url.reserve(sizeof kDataUrlPrefix - 1 + imaging::base64_encoded_size(png.size()));
  shot.data_url = kDataUrlPrefix;
  imaging::append_base64(shot.data_url, png);
  if (timings) {
    timings->base64_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    timings->png_bytes = png.size();
  }
  return shot;
}

Result<Screenshot> ScreenCapture::capture_monitor_at(double x, double y, CaptureTimings* timings) {
  auto area = monitor_at(to_screen_coordinate(x), to_screen_coordinate(y));
  // A point on no monitor ends here with the lookup's own error text, and nothing is captured.
  if (!area) return Failure{area.error()};
  return capture_monitor(area.value(), timings);
}

}  // namespace tesvo::platform
