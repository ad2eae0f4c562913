#include "app/drag_out_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tesvo {
namespace {

using Names = std::vector<std::string>;
const char* const kNames[] = {"", "f1", "f2", "f3"};  // the file that call N writes

TEST(DragOutFiles, OnlyTheNewestBegunCallsFileStays) {
  struct Step {
    int call;  // which begun call's file is written now
    Names removed;
  };
  const struct {
    const char* name;
    int calls;
    std::vector<Step> steps;
  } cases[] = {
      {"in order", 3, {{1, {}}, {2, {"f1"}}, {3, {"f2"}}}},
      // The second call ends first: the first one's late file is no longer the page's, and goes with the next.
      {"a slow earlier call", 3, {{2, {}}, {1, {}}, {3, {"f2", "f1"}}}},
      {"one call", 1, {{1, {}}}},
  };
  for (const auto& c : cases) {
    DragOutFiles files;
    std::vector<std::uint64_t> tickets;
    for (int i = 0; i < c.calls; ++i) tickets.push_back(files.begin());
    for (const auto& step : c.steps) {
      const std::string name = kNames[step.call];
      EXPECT_EQ(files.written(name, tickets[step.call - 1]), step.removed) << c.name << ", " << name;
    }
  }
}

TEST(DragOutFiles, ARewrittenNameIsNeverRemovedUnderItsNewFile) {
  DragOutFiles files;
  const auto first = files.begin(), second = files.begin();
  EXPECT_EQ(files.written("same", first), Names{});
  EXPECT_EQ(files.written("same", second), Names{});
}

}  // namespace
}  // namespace tesvo
