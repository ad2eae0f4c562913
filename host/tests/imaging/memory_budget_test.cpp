/*
 * Pins how a shared memory budget hands out leases. A request that does not fit waits while
 * running work can still give memory back, and is refused when that cannot help or takes too long.
 * A lease returns its bytes when it is destroyed, and split_lasting moves part of it into a lease
 * that a waiting call does not count on.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "imaging/memory_budget.h"

namespace tesvo::imaging {
namespace {

using namespace std::chrono_literals;

TEST(MemoryBudget, ACallThatDoesNotFitWaitsForRunningWorkToGiveMemoryBack) {
  MemoryBudget budget(100, 10s);
  auto first = budget.acquire(70);
  ASSERT_TRUE(first);
  // Atomic because this thread reads it while the second may be writing.
  std::atomic<bool> second_in{false};
  std::thread second([&] {
    auto lease = budget.acquire(50);
    second_in = lease.ok();
    EXPECT_EQ(budget.in_use(), 50u);
  });
  // The second call can only get its memory once the first gives it back.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(second_in);
  // Overwriting the result with a failure destroys the lease in it, which gives the 70 bytes back
  // and lets the second call in.
  first = Result<Lease>(Failure{"done"});
  second.join();
  EXPECT_TRUE(second_in);
  EXPECT_EQ(budget.in_use(), 0u);
  // 70 and not 120: the two leases never overlapped.
  EXPECT_EQ(budget.peak(), 70u);
}

TEST(MemoryBudget, ACallIsRefusedAtOnceWhenNothingThatRunsCanFreeEnough) {
  struct Case {
    const char* name;
    std::size_t running, kept, asked;
  };
  // In the third case 1 GiB is running and 3 GiB is kept. Even after the running part ends, only 5
  // - 3 = 2 GiB is free and 3 GiB is asked, so waiting is pointless.
  const Case cases[] = {
      {"more than the whole budget", 0, 0, (std::size_t{5} << 30) + 1},
      {"the rest is kept by the clipboard", 0, std::size_t{3} << 30, std::size_t{3} << 30},
      {"even with the running work gone, the clipboard's part leaves too little", std::size_t{1} << 30,
       std::size_t{3} << 30, std::size_t{3} << 30},
  };
  for (const auto& c : cases) {
    MemoryBudget budget(std::size_t{5} << 30, 10s);
    auto running = budget.acquire(c.running);
    auto clipboard = budget.acquire(c.kept);
    Lease kept = clipboard.value().split_lasting(c.kept);
    const auto started = std::chrono::steady_clock::now();
    auto refused = budget.acquire(c.asked);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << c.name;  // no wait for the patience
    EXPECT_EQ(refused.error().rfind("Za mało pamięci na ten obraz: potrzeba ", 0), 0u) << refused.error();
  }
  MemoryBudget budget(std::size_t{5} << 30, 10s);
  auto kept = budget.acquire(std::size_t{3} << 30).value().split_lasting(std::size_t{3} << 30);
  EXPECT_EQ(budget.acquire(std::size_t{3} << 30).error(),
            "Za mało pamięci na ten obraz: potrzeba 3072 MB, wolne 2048 MB. Spróbuj mniejszej skali.");
}

TEST(MemoryBudget, ShrinkingAndSplittingKeepTheAccountsAndTheObserverSeesEveryChange) {
  MemoryBudget budget(1000, 10s);
  std::vector<std::size_t> seen;
  budget.set_observer([&](std::size_t bytes) { seen.push_back(bytes); });
  {
    auto lease = budget.acquire(600);
    lease.value().shrink_to(400);
    Lease clipboard = lease.value().split_lasting(150);
    EXPECT_EQ(lease.value().bytes(), 250u);
    EXPECT_EQ(budget.in_use(), 400u);
    lease = Result<Lease>(Failure{"done"});
    EXPECT_EQ(budget.in_use(), 150u);
    // Only the clipboard's part is left, so a call that needs more than the rest is refused, not kept waiting.
    EXPECT_FALSE(budget.acquire(900));
  }
  EXPECT_EQ(budget.in_use(), 0u);
  // Splitting 400 into 250 and 150 leaves the total alone, so it adds no entry; the refused call
  // adds none either.
  EXPECT_EQ(seen, (std::vector<std::size_t>{600, 400, 150, 0}));
}

TEST(MemoryBudget, AWaitLongerThanThePatienceIsRefused) {
  MemoryBudget budget(100, 50ms);
  auto running = budget.acquire(80);
  auto late = budget.acquire(30);
  ASSERT_FALSE(late);
  // The need is rounded up and the free part down: 30 bytes read as 1 MB, the 20 free bytes as 0
  // MB.
  EXPECT_EQ(late.error(), "Za mało pamięci na ten obraz: potrzeba 1 MB, wolne 0 MB. Spróbuj mniejszej skali.");
}

}  // namespace
}  // namespace tesvo::imaging
