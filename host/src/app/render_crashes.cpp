/*
 * Keeps a sliding window of crash times; one exactly kWindow old still counts.
 */
#include "app/render_crashes.h"

#include <algorithm>

namespace tesvo {

bool RenderCrashes::count(Clock::time_point now) {
  std::erase_if(crashes_, [&](Clock::time_point at) { return now - at > kWindow; });
  crashes_.push_back(now);
  return crashes_.size() >= kLimit;
}

}  // namespace tesvo
