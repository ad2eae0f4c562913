// X11 screen capture through XCB: RandR monitors, MIT-SHM image where the server offers it,
// plain GetImage otherwise.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "imaging/png_writer.h"
#include "platform/platform.h"

namespace tesvo::platform {

class X11ScreenCapture : public ScreenCapture {
 public:
  struct Options {
    std::string display;            // empty: $DISPLAY
    bool use_shared_memory = true;  // false: always GetImage
  };
  explicit X11ScreenCapture(Options options);
  ~X11ScreenCapture() override;

  imaging::Result<PointerPosition> pointer_position() override;
  imaging::Result<MonitorArea> monitor_at(std::int32_t x, std::int32_t y) override;
  imaging::Result<Screenshot> capture_monitor(const MonitorArea& area, CaptureTimings* timings = nullptr) override;

  // True when the last copy went through shared memory.
  bool last_copy_used_shared_memory() const;

 private:
  struct Connection;
  imaging::Result<Connection*> connection();
  void drop_connection();

  Options options_;
  mutable std::mutex mutex_;
  std::unique_ptr<Connection> connection_;
  imaging::PngWriter png_writer_;
  bool last_copy_shared_ = false;
};

}  // namespace tesvo::platform
