/*
 * Checks that the real clock is one shared instance, reads no earlier than absl::Now taken just
 * before, and that its timed wait returns the condition's value; deleting it must end the process.
 */
#include "util/time/clock.h"

#include "absl/synchronization/mutex.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "gtest/gtest.h"

namespace {

TEST(RealClockTest, TellsAndWaitsForWallTime) {
  util::Clock* clock = util::Clock::RealClock();
  ASSERT_EQ(clock, util::Clock::RealClock());
  const absl::Time before = absl::Now();
  const absl::Time now = clock->TimeNow();
  EXPECT_LE(before, now);
  clock->SleepUntil(now - absl::Hours(1));  // in the past: returns at once

  absl::Mutex mu;
  bool ready = true;
  absl::MutexLock lock(&mu);
  EXPECT_TRUE(clock->AwaitWithDeadline(&mu, absl::Condition(&ready), absl::InfiniteFuture()));
  ready = false;
  // An infinitely past deadline has already passed, so the wait returns false without blocking.
  EXPECT_FALSE(clock->AwaitWithDeadline(&mu, absl::Condition(&ready), absl::InfinitePast()));
}

TEST(RealClockDeathTest, DeletingTheRealClockDies) {
  EXPECT_DEATH(delete util::Clock::RealClock(), "RealTimeClock should never be destroyed");
}

}  // namespace
