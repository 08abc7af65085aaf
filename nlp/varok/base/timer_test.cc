/*
 * Checks that a started timer measures a busy loop as non-negative intervals and that cycle calls
 * on a timer never started stop the process.
 */
#include "nlp/varok/base/timer.h"

#include "gtest/gtest.h"

namespace varok_base {
namespace {

TEST(TimerTest, CyclesMeasureNonNegativeIntervals) {
  Timer timer;
  EXPECT_FALSE(timer.IsRunning());
  timer.Restart();
  EXPECT_TRUE(timer.IsRunning());
  Timer::Cycle cycle;
  timer.Restart(&cycle);
  EXPECT_GE(cycle.cpu_mark, 0);
  EXPECT_GE(cycle.wall_mark, 0);
  volatile double sink = 0;
  // Volatile keeps the loop from being optimised away.
  for (int i = 0; i < 100000; ++i) sink = sink + i;
  timer.Get(&cycle);
  EXPECT_GE(cycle.cpu_nsec, 0);
  EXPECT_GE(cycle.wall_nsec, 0);
  // Get read the wall clock at wall_mark + wall_nsec, and a monotonic clock cannot go back.
  EXPECT_GE(timer.WallInNsec(), cycle.wall_mark + cycle.wall_nsec);
}

TEST(TimerDeathTest, StoppedTimerRefusesCycles) {
  Timer::Cycle cycle;
  // The QCHECK message carries the condition text matched here.
  EXPECT_DEATH(
      {
        Timer timer;
        timer.Get(&cycle);
      },
      "is_running_");
  EXPECT_DEATH(
      {
        Timer timer;
        timer.Restart(&cycle);
      },
      "IsRunning\\(\\)");
}

}  // namespace
}  // namespace varok_base
