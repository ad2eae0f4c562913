// The parts of the screen capture that every system shares.
#include "platform/capture.h"

#include <cmath>
#include <limits>

namespace tesvo::platform {

using imaging::Failure;
using imaging::Result;

std::int32_t to_screen_coordinate(double value) {
  if (std::isnan(value)) return 0;
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);  // truncates toward zero
}

Result<Screenshot> ScreenCapture::capture_monitor_at(double x, double y, CaptureTimings* timings) {
  auto area = monitor_at(to_screen_coordinate(x), to_screen_coordinate(y));
  if (!area) return Failure{area.error()};
  return capture_monitor(area.value(), timings);
}

}  // namespace tesvo::platform
