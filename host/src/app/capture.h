// The capture cycle: a trigger starts a copy of the monitor under the pointer on a thread of its own, which
// hands the picture to the page and turns the window into the overlay over exactly that monitor.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "app/commands.h"

namespace tesvo {

struct CaptureWaits {
  std::chrono::milliseconds after_hide{250};   // lets a window that was on screen vanish before the copy
  std::chrono::milliseconds before_show{200};  // lets the page draw the frozen picture before the overlay shows
};

// Main thread: starts a capture unless a cycle runs; then it only brings that cycle's overlay forward.
void begin_shot(Host host, CaptureWaits waits = {});

// The capture thread's body, for that cycle (the latest one when not given).
void capture_shot(Host host, CaptureWaits waits = {}, std::optional<std::uint64_t> cycle = std::nullopt);

// Copies the monitor under the pointer; the failure's text otherwise ("no screen capture" without one).
Result<MonitorShot> capture_monitor_under_pointer(platform::ScreenCapture* capture);

}  // namespace tesvo
