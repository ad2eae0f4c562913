// The page's render process ending abnormally: the page is loaded again, but a crash loop ends the program
// instead of spinning.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

namespace tesvo {

class RenderCrashes {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kLimit = 3;
  static constexpr std::chrono::minutes kWindow{1};

  // Counts a crash at `now`; true when it is the kLimit-th within kWindow, so the program should end.
  bool count(Clock::time_point now);
  std::size_t recent() const { return crashes_.size(); }

 private:
  std::vector<Clock::time_point> crashes_;  // within the last kWindow
};

}  // namespace tesvo
