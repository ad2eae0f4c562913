/*
 * Feeds crash times to the counter and checks its answer at the last one, with made-up time points
 * so that no test has to wait.
 */
#include "app/render_crashes.h"

#include <gtest/gtest.h>

#include <vector>

namespace tesvo {
namespace {

using std::chrono::seconds;

TEST(RenderCrashes, TheThirdCrashWithinAMinuteEndsTheProgram) {
  const struct {
    const char* name;
    std::vector<int> at;  // seconds after the start
    bool ends;            // at the last crash
  } cases[] = {
      {"one", {0}, false},
      {"two", {0, 1}, false},
      {"three at once", {0, 1, 2}, true},
      {"three within the minute", {0, 30, 60}, true},
      {"the first one a minute old", {0, 30, 61}, false},
      {"spread out", {0, 70, 140, 210}, false},
      {"a loop after a quiet time", {0, 100, 101, 102}, true},
  };
  for (const auto& c : cases) {
    RenderCrashes crashes;
    const RenderCrashes::Clock::time_point start{};
    bool ends = false;
    // Each call overwrites the answer, so only the last crash counts. Crashes at 0, 30 and 60 end
    // the program, but at 61 the first is too old and two remain.
    for (int at : c.at) ends = crashes.count(start + seconds(at));
    EXPECT_EQ(ends, c.ends) << c.name;
  }
}

}  // namespace
}  // namespace tesvo
