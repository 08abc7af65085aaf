/*
 * Checks that eight racing threads run a slow function once and all return only after it finished,
 * and that the argument form runs once over three calls.
 */
#include "base/vorpex_once.h"

#include <atomic>
#include <thread>
#include <vector>

#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "gtest/gtest.h"

namespace {

std::atomic<int> runs{0};
std::atomic<bool> finished{false};

void SlowInit() {
  // The sleep widens the window in which other threads arrive while the first is still running.
  absl::SleepFor(absl::Milliseconds(50));
  runs.fetch_add(1);
  finished = true;
}

TEST(VorpexOnceTest, RunsOnceAndEveryCallerWaitsForIt) {
  static VorpexOnceControlWord control{0};
  std::atomic<int> saw_unfinished{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      VorpexOnceInternalInitSchedCoopAndKernel(&control, SlowInit);
      // Counts any thread that returned before SlowInit finished.
      if (!finished) saw_unfinished.fetch_add(1);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(saw_unfinished.load(), 0);
}

TEST(VorpexOnceTest, ArgumentFormRunsOnce) {
  static VorpexOnceControlWord control{0};
  int count = 0;
  auto increment = [](void* arg) { ++*static_cast<int*>(arg); };
  for (int i = 0; i < 3; ++i) {
    // A null `function` selects the argument form; `count` reaches 1, not 3.
    VorpexOnceInternalInit(&control, nullptr, increment, &count,
                           absl::base_internal::SCHEDULE_KERNEL_ONLY);
  }
  EXPECT_EQ(count, 1);
}

}  // namespace
