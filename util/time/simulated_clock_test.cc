/*
 * Exercises SimulatedClock from test threads: time moves only through SetTime and AdvanceTime, and
 * their result counts the registered waiters whose deadlines the move passed. Each test that
 * starts a waiter thread calls WaitUntilThreadsAsleep before moving time, so that the waiter is
 * already registered and is counted. Other tests check how await calls are counted, including
 * calls that return at once, the logged overshoot and CatchUpThreadsAsleep.
 */
#include "util/time/simulated_clock.h"

#include <thread>
#include <vector>

#include "absl/log/scoped_mock_log.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

using util::SimulatedClock;

// Every test's clock starts here, and deadlines are written relative to it.
const absl::Time kStart = absl::FromUnixSeconds(1000);

TEST(SimulatedClockTest, TimeMovesOnlyWhenTold) {
  SimulatedClock clock(kStart);
  EXPECT_EQ(clock.TimeNow(), kStart);
  EXPECT_EQ(clock.AdvanceTime(absl::Seconds(3)), 0);
  EXPECT_EQ(clock.TimeNow(), kStart + absl::Seconds(3));
  // Time may also move backwards; with nothing registered the count is 0.
  EXPECT_EQ(clock.SetTime(kStart), 0);
  EXPECT_EQ(clock.TimeNow(), kStart);
  EXPECT_EQ(clock.GetEarliestWakeupTime(), absl::nullopt);
}

TEST(SimulatedClockTest, AwaitWhoseDeadlineHasPassedReturnsAtOnceAndCounts) {
  SimulatedClock clock(kStart);
  absl::Mutex mu;
  bool ready = false;
  {
    absl::MutexLock lock(&mu);
    // The deadline equals now and the condition is false, so the call returns false at once and
    // still counts.
    EXPECT_FALSE(clock.AwaitWithDeadline(&mu, absl::Condition(&ready), kStart));
    EXPECT_FALSE(clock.AwaitWithDeadline(&mu, absl::Condition(&ready), kStart - absl::Seconds(1)));
    ready = true;
    // The condition already holds, so the call returns true without registering; the nullopt check
    // below shows nothing was left behind.
    EXPECT_TRUE(clock.AwaitWithDeadline(&mu, absl::Condition(&ready), kStart + absl::Hours(1)));
  }
  clock.WaitUntilThreadsAsleep(3);  // returns: the three calls counted
  EXPECT_EQ(clock.GetEarliestWakeupTime(), absl::nullopt);
}

TEST(SimulatedClockTest, SleepersWakeWhenTimePassesTheirDeadline) {
  SimulatedClock clock(kStart);
  std::vector<std::thread> sleepers;
  for (int seconds : {5, 10}) {
    sleepers.emplace_back([&clock, seconds] { clock.Sleep(absl::Seconds(seconds)); });
  }
  // Without this, AdvanceTime could run before the sleepers register and return fewer than 2.
  clock.WaitUntilThreadsAsleep(2);
  EXPECT_EQ(clock.GetEarliestWakeupTime(), kStart + absl::Seconds(5));
  EXPECT_EQ(clock.AdvanceTime(absl::Seconds(4)), 0);
  // The time reaches kStart+10, which passes both the 5 s and the 10 s deadline in one call.
  EXPECT_EQ(clock.AdvanceTime(absl::Seconds(6)), 2);
  for (std::thread& sleeper : sleepers) sleeper.join();
}

TEST(SimulatedClockTest, DeadlineEqualToTheNewTimeWakes) {
  SimulatedClock clock(kStart);
  const absl::Time deadline = kStart + absl::Seconds(1);
  absl::Mutex mu;
  bool ready = false;
  bool result = true;
  std::thread waiter([&] {
    absl::MutexLock lock(&mu);
    result = clock.AwaitWithDeadline(&mu, absl::Condition(&ready), deadline);
  });
  clock.WaitUntilThreadsAsleep(1);
  EXPECT_EQ(clock.SetTime(deadline - absl::Nanoseconds(1)), 0);
  // A deadline is due once the time reaches it: kStart+1s wakes here, and one nanosecond earlier
  // did not.
  EXPECT_EQ(clock.SetTime(deadline), 1);
  waiter.join();
  EXPECT_FALSE(result);
  EXPECT_EQ(clock.AdvanceTime(absl::ZeroDuration()), 0) << "a woken waiter was counted twice";
}

TEST(SimulatedClockTest, AdvanceTimeByZeroReturnsTheWaitersDueAtTheCurrentTime) {
  SimulatedClock clock(kStart);
  absl::Mutex mu;
  bool ready = false;
  {
    // The deadline equals now: the call returns at once and registers nothing.
    absl::MutexLock lock(&mu);
    clock.AwaitWithDeadline(&mu, absl::Condition(&ready), kStart);
  }
  // Nothing was registered at kStart, so even a zero move finds no due waiter.
  EXPECT_EQ(clock.AdvanceTime(absl::ZeroDuration()), 0);
}

TEST(SimulatedClockTest, WaiterWhoseConditionBecameTrueIsCountedAtItsDeadline) {
  SimulatedClock clock(kStart);
  absl::Mutex mu;
  bool ready = false;
  bool result = false;
  std::thread waiter([&] {
    absl::MutexLock lock(&mu);
    result = clock.AwaitWithDeadline(&mu, absl::Condition(&ready), kStart + absl::Seconds(5));
  });
  clock.WaitUntilThreadsAsleep(1);
  {
    absl::MutexLock lock(&mu);
    ready = true;
  }
  waiter.join();
  EXPECT_TRUE(result);
  // The waiter returned true but stays registered at its deadline until time passes it.
  EXPECT_EQ(clock.GetEarliestWakeupTime(), kStart + absl::Seconds(5));
  EXPECT_EQ(clock.AdvanceTime(absl::Seconds(5)), 1);
}

TEST(SimulatedClockTest, DestructorWakesRegisteredWaiters) {
  auto clock = std::make_unique<SimulatedClock>(kStart);
  std::thread sleeper([&] { clock->Sleep(absl::Hours(1)); });
  clock->WaitUntilThreadsAsleep(1);
  // Destruction wakes the sleeper; without that, join would block because its simulated hour never
  // arrives.
  clock.reset();
  sleeper.join();
}

TEST(SimulatedClockTest, OvershotWaitLogsAndReturns) {
  SimulatedClock clock(kStart);
  clock.Sleep(absl::ZeroDuration());
  clock.Sleep(absl::ZeroDuration());
  // kIgnoreUnexpected keeps other log lines from failing the test.
  absl::ScopedMockLog log(absl::MockLogDefault::kIgnoreUnexpected);
  EXPECT_CALL(log, Log(absl::LogSeverity::kError, testing::_,
                       "Equality condition can never be satisfied: exp_await_calls=1 "
                       "num_await_calls_=2"));
  log.StartCapturingLogs();
  // Two calls were made against an expected total of 0 + 1 = 1, so the wait logs and returns.
  clock.WaitUntilThreadsAsleep(1);
  log.StopCapturingLogs();
  clock.Sleep(absl::ZeroDuration());
  clock.WaitUntilThreadsAsleep(1);  // counting starts again from the overshoot
}

TEST(SimulatedClockTest, CatchUpAcknowledgesWithoutWaiting) {
  SimulatedClock clock(kStart);
  clock.Sleep(absl::ZeroDuration());
  // Acknowledges the first Sleep; without it the wait below would see 2 calls against 1 expected.
  clock.CatchUpThreadsAsleep();
  clock.Sleep(absl::ZeroDuration());
  clock.WaitUntilThreadsAsleep(1);
}

}  // namespace
