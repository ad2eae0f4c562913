// Windows screen capture through GDI: the monitor under a point, BitBlt of its pixels into a 32-bit top-down
// DIB, then the shared PNG path.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "imaging/png_writer.h"
#include "platform/platform.h"

namespace tesvo::platform::win32 {

// Per-monitor DPI awareness for the whole process, so the pointer, the display settings, the copy and window
// placement share one physical pixel grid: version 2, else version 1, else the older calls. Once, at start.
// A refusal because the awareness is set already (by the manifest) ends the chain: nothing else may change it.
enum class DpiAwareness { PerMonitorV2, PerMonitor, SetBefore, SystemWide };
DpiAwareness make_process_dpi_aware();

// The text of a failed Windows call: the system's message for the HRESULT of `last_error`, then
// " (0x8007XXXX)"; the code alone when the system has no message.
std::string capture_system_error_text(std::uint32_t last_error);

class GdiScreenCapture : public ScreenCapture {
 public:
  struct Options {
    // The Windows build number, asked for every capture (default: the registry's CurrentBuildNumber).
    std::function<std::optional<std::uint32_t>()> build_number;
  };
  GdiScreenCapture();
  explicit GdiScreenCapture(Options options);

  imaging::Result<PointerPosition> pointer_position() override;
  imaging::Result<MonitorArea> monitor_at(std::int32_t x, std::int32_t y) override;
  imaging::Result<Screenshot> capture_monitor(const MonitorArea& area, CaptureTimings* timings = nullptr) override;

 private:
  Options options_;
  std::mutex mutex_;
  std::vector<std::uint8_t> pixels_;
  imaging::PngWriter png_writer_;
};

// GDI leaves the fourth byte of a screen pixel 0 before build 9200 (Windows 8); from then on it is kept as it
// comes. An unknown build counts as old.
imaging::AlphaRule screen_alpha_rule(std::optional<std::uint32_t> build_number);

}  // namespace tesvo::platform::win32
