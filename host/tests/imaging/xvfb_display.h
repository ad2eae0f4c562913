// A private Xvfb server for tests and benchmarks, and a way to paint its screen.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"

namespace tesvo::testing {

class XvfbDisplay {
 public:
  // Starts Xvfb on a free display number of the range the other test tools use, or says why it cannot.
  // `extra` are further server arguments (e.g. "-extension", "MIT-SHM" to turn an extension off).
  static Result<std::unique_ptr<XvfbDisplay>> start(std::uint32_t width, std::uint32_t height,
                                                    const std::vector<std::string>& extra = {});
  ~XvfbDisplay();
  const std::string& name() const { return name_; }
  void stop();
  // Runs a shell command with DISPLAY set to this server; gives its exit status.
  int run(const std::string& command) const;

 private:
  XvfbDisplay(pid_t pid, std::string name) : pid_(pid), name_(std::move(name)) {}
  pid_t pid_;
  std::string name_;
};

// Paints tightly packed RGBA pixels onto the root window at (x, y); false on failure.
bool paint_root(const std::string& display, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                std::int32_t x = 0, std::int32_t y = 0);

}  // namespace tesvo::testing
