/*
 * Tests TimedCall against the real timer thread, using deadlines a second in the past, which are
 * due at once, and an hour ahead, which never come due during a test. WaitForTimerThread and
 * TimerBlocker rely on due calls running one at a time: the first queues a marker call behind
 * whatever is running, the second keeps the thread busy so that calls pile up in the heap. Tests
 * then check where functions ran, the deadline field's state and how destruction interacts with a
 * run in progress.
 */
#include "thread/timedcall.h"

#include <pthread.h>

#include <atomic>
#include <memory>
#include <thread>

#include "absl/synchronization/notification.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "base/sysinfo.h"
#include "gtest/gtest.h"

namespace {

// One second ago: due as soon as it is queued.
double Past() { return base::ToWallTime(absl::Now() - absl::Seconds(1)); }
// An hour ahead: stays armed for the whole test.
double FarFuture() { return base::ToWallTime(absl::Now() + absl::Hours(1)); }

// Returns once the timer thread has finished whatever it was running: due calls run one after
// another.
void WaitForTimerThread() {
  absl::Notification after;
  // The marker can only run after the function already running has returned and the loop has
  // updated that call's state.
  TimedCall::RunAt(Past(), [&] { after.Notify(); });
  after.WaitForNotification();
}

// Occupies the timer thread until released, so that due calls pile up behind it.
class TimerBlocker {
 public:
  TimerBlocker() {
    TimedCall::RunAt(Past(), [this] {
      running_.Notify();
      release_.WaitForNotification();
    });
    // Returns only once the timer thread is inside the blocking function.
    running_.WaitForNotification();
  }
  ~TimerBlocker() { Release(); }
  void Release() {
    if (!release_.HasBeenNotified()) release_.Notify();
  }

 private:
  absl::Notification running_;
  absl::Notification release_;
};

TEST(TimedCallTest, PastDeadlineRunsOnTheTimerThread) {
  absl::Notification ran;
  pthread_t runner{};
  // The constructor arms at once; the function writes its thread before notifying, so runner is
  // set when the wait ends.
  TimedCall call(Past(), [&] {
    runner = pthread_self();
    ran.Notify();
  });
  ran.WaitForNotification();
  EXPECT_FALSE(pthread_equal(runner, pthread_self()));
  // The loop marks the call Expired after the function returns, so wait for it before reading the
  // state.
  WaitForTimerThread();
  EXPECT_EQ(call.deadline(), TimedCall::Expired);
}

TEST(TimedCallTest, CallsWithTheSameDeadlineBothRun) {
  const double deadline = Past();
  absl::Notification first, second;
  // Two calls with equal deadlines are both kept in the heap; neither replaces the other.
  TimedCall a(deadline, [&] { first.Notify(); });
  TimedCall b(deadline, [&] { second.Notify(); });
  first.WaitForNotification();
  second.WaitForNotification();
}

TEST(TimedCallTest, CallDestroyedBeforeItRunsNeverRuns) {
  std::atomic<bool> destroyed_ran{false};
  absl::Notification later_ran;
  {
    TimerBlocker blocker;
    // Due at once, but the timer thread is busy: it is still in the heap when destroyed.
    auto doomed = std::make_unique<TimedCall>(Past(), [&] { destroyed_ran = true; });
    // The destructor finds the call queued, not running, and removes it from the heap without
    // waiting.
    doomed.reset();
    // Queued behind the blocker; once it has run, the destroyed call would have had its turn.
    TimedCall::RunAt(Past(), [&] { later_ran.Notify(); });
  }
  later_ran.WaitForNotification();
  EXPECT_FALSE(destroyed_ran);
}

TEST(TimedCallTest, DestroyingFromInsideTheFunctionReturnsAtOnce) {
  absl::Notification done;
  auto* call = new TimedCall;
  call->Set(Past(), [call, &done] {
    // On the timer thread the destructor skips the wait; waiting there would hang the test.
    delete call;
    done.Notify();
  });
  done.WaitForNotification();
}

TEST(TimedCallTest, DestroyingFromAnotherThreadWaitsForTheRunningFunction) {
  absl::Notification started, release;
  std::atomic<bool> finished{false};
  auto call = std::make_unique<TimedCall>(Past(), [&] {
    started.Notify();
    release.WaitForNotification();
    finished = true;
  });
  started.WaitForNotification();
  std::atomic<bool> destroyer_done{false};
  std::thread destroyer([&] {
    call.reset();
    destroyer_done = true;
  });
  // Gives the destroyer time to reach the wait; it must still be blocked on the running function.
  absl::SleepFor(absl::Milliseconds(20));
  EXPECT_FALSE(destroyer_done);
  release.Notify();
  destroyer.join();
  EXPECT_TRUE(finished);
}

TEST(TimedCallTest, SetWithZeroDeadlineDisarmsAndReplacesTheFunction) {
  bool old_ran = false;
  bool new_ran = false;
  TimedCall call(FarFuture(), [&] { old_ran = true; });
  EXPECT_GT(call.deadline(), 0);
  // The armed call is removed and set to Stop; 0 is not above 0, so it stays Stop with the new
  // function stored.
  call.Set(0, [&] { new_ran = true; });
  EXPECT_EQ(call.deadline(), TimedCall::Stop);
  TimedCall::Function f = call.f();
  ASSERT_TRUE(f);
  std::move(f)();
  EXPECT_TRUE(new_ran);
  EXPECT_FALSE(old_ran);
}

TEST(TimedCallTest, ReArmingInsideTheFunctionKeepsTheCallArmed) {
  absl::Notification ran;
  TimedCall call;
  const double later = FarFuture();
  call.Set(Past(), [&] {
    // Runs on the timer thread while the call is Running, so it arms for later without waiting.
    call.Set(later, [] {});
    ran.Notify();
  });
  ran.WaitForNotification();
  // The timer thread marks a call Expired after its function unless it was re-armed.
  WaitForTimerThread();
  EXPECT_EQ(call.deadline(), later);
  // Disarms before the call leaves scope so no queued object outlives the test.
  call.Set(TimedCall::Stop, nullptr);
  EXPECT_EQ(call.deadline(), TimedCall::Stop);
}

TEST(TimedCallDeathTest, RunAtWithoutPositiveDeadlineStops) {
  // The CHECK text is what the death test matches.
  EXPECT_DEATH(TimedCall::RunAt(0, [] {}), "deadline > 0");
}

}  // namespace
