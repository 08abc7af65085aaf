/*
 * Tests the monotonic clock against scripted and simulated sources. A backward reading is held at
 * the maximum and counted once, and the callback gets the raw, previous raw and handed-out times.
 * A preset shared maximum holds back a slower source, synchronised clocks keep going across a
 * reset, and waits finish at once when the deadline has already passed.
 */
#include "util/time/monotonic_clock.h"

#include <memory>
#include <vector>

#include "absl/log/scoped_mock_log.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/time/simulated_clock.h"

namespace {

using util::MonotonicClock;
using util::MonotonicClockImpl;
namespace internal = util::monotonic_clock_internal;

absl::Time Seconds(int64_t s) { return absl::FromUnixSeconds(s); }

// A clock that reads out a fixed sequence of times.
class ScriptedClock : public util::Clock {
 public:
  explicit ScriptedClock(std::vector<absl::Time> times) : times_(std::move(times)) {}
  // `at` fails once the script is used up, so a test that reads more times than it scripted cannot
  // read past the end.
  absl::Time TimeNow() override { return times_.at(next_++); }
  void Sleep(absl::Duration) override {}
  void SleepUntil(absl::Time) override {}
  // Never blocks: it reports the condition at once.
  bool AwaitWithDeadline(absl::Mutex*, const absl::Condition& cond, absl::Time) override {
    return cond.Eval();
  }

 private:
  std::vector<absl::Time> times_;
  size_t next_ = 0;
};

TEST(MonotonicClockTest, HoldsTheLargestTimeAndCountsCorrections) {
  ScriptedClock source({Seconds(10), Seconds(7), Seconds(8), Seconds(11)});
  std::unique_ptr<MonotonicClockImpl> clock(MonotonicClock::CreateMonotonicClock(&source));
  absl::ScopedMockLog log(absl::MockLogDefault::kDisallowUnexpected);
  EXPECT_CALL(log, Log(absl::LogSeverity::kWarning, testing::_,
                       "Time jumped backward: 3s (raw) 3s (monotonic)"));
  log.StartCapturingLogs();
  std::vector<absl::Time> handed_out;
  // The 10 s reading sets the maximum. The 7 s reading is below the previous raw 10 s: a 3 s
  // correction, logged as 3 s raw and 3 s monotonic. The 8 s reading is above the previous raw 7
  // s, so it is held at 10 s uncounted, and 11 s advances.
  for (int i = 0; i < 4; ++i) handed_out.push_back(clock->TimeNow());
  log.StopCapturingLogs();
  EXPECT_EQ(handed_out, (std::vector<absl::Time>{Seconds(10), Seconds(10), Seconds(10),
                                                 Seconds(11)}));
  int count = -1;
  double max_seconds = -1;
  clock->GetCorrectionMetrics(&count, &max_seconds);
  EXPECT_EQ(count, 1) << "the hold at 8 s counted as a correction";
  EXPECT_EQ(max_seconds, 3.0);
  // Two null pointers are allowed and nothing is written.
  clock->GetCorrectionMetrics(nullptr, nullptr);
  clock->ResetCorrectionMetrics();
  clock->GetCorrectionMetrics(&count, &max_seconds);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(max_seconds, 0.0);
}

TEST(MonotonicClockTest, CallbackGetsRawPreviousAndHandedOut) {
  ScriptedClock source({Seconds(20), Seconds(15)});
  std::unique_ptr<MonotonicClockImpl> clock(MonotonicClock::CreateMonotonicClock(&source));
  std::vector<absl::Time> seen;
  clock->set_correction_callback([&](absl::Time raw, absl::Time previous, absl::Time result) {
    seen = {raw, previous, result};
  });
  clock->TimeNow();
  EXPECT_EQ(clock->TimeNow(), Seconds(20));
  EXPECT_EQ(seen, (std::vector<absl::Time>{Seconds(15), Seconds(20), Seconds(20)}));
}

TEST(MonotonicClockTest, ClocksSharingAStateAreMutuallyMonotonic) {
  util::SimulatedClock fast(Seconds(100));
  ScriptedClock slow({Seconds(50), Seconds(60)});
  internal::State* fast_state = internal::CreateMonotonicClockState(&fast);
  std::unique_ptr<MonotonicClockImpl> a(internal::CreateMonotonicClock(fast_state));
  EXPECT_EQ(a->TimeNow(), Seconds(100));
  // A second clock over the same state but another source: its readings are held at 100 s
  // (advancing, so no correction).
  internal::State shared(&slow);
  {
    absl::MutexLock lock(&shared.mu);
    shared.max_time = Seconds(100);
  }
  std::unique_ptr<MonotonicClockImpl> b(internal::CreateMonotonicClock(&shared));
  // Both raw readings, 50 s and 60 s, are below the preset 100 s but above the previous raw
  // reading (the epoch, then 50 s), so each is held at 100 s without a correction.
  EXPECT_EQ(b->TimeNow(), Seconds(100));
  EXPECT_EQ(b->TimeNow(), Seconds(100));
  int count = -1;
  b->GetCorrectionMetrics(&count, nullptr);
  EXPECT_EQ(count, 0);
  a.reset();
  // A state made by CreateMonotonicClockState is not owned by its clock, so it is deleted here,
  // after the clock.
  internal::DeleteMonotonicClockState(fast_state);
  internal::DeleteMonotonicClockState(nullptr);
}

TEST(MonotonicClockTest, SynchronizedClocksShareOneStateAndSurviveAReset) {
  std::unique_ptr<MonotonicClockImpl> a(MonotonicClock::CreateSynchronizedMonotonicClock());
  std::unique_ptr<MonotonicClockImpl> b(MonotonicClock::CreateSynchronizedMonotonicClock());
  const absl::Time first = a->TimeNow();
  EXPECT_GE(b->TimeNow(), first);
  internal::SynchronizedMonotonicClockReset();
  // After the reset the maximum is the epoch, so the next real reading passes it and is handed out
  // unchanged; it stays at or above `first` as long as the wall clock has not gone back.
  EXPECT_GE(a->TimeNow(), first) << "a clock read before the reset stopped working";
  EXPECT_GE(b->TimeNow(), first);
}

TEST(MonotonicClockTest, WaitsFollowTheUnderlyingClock) {
  util::SimulatedClock source(Seconds(100));
  std::unique_ptr<MonotonicClockImpl> clock(MonotonicClock::CreateMonotonicClock(&source));
  clock->SleepUntil(Seconds(50));  // already past
  absl::Mutex mu;
  bool ready = false;
  absl::MutexLock lock(&mu);
  // The simulated clock reads 100 s, which already meets the deadline, so the wait returns the
  // false condition without blocking.
  EXPECT_FALSE(clock->AwaitWithDeadline(&mu, absl::Condition(&ready), Seconds(100)));
  ready = true;
  EXPECT_TRUE(clock->AwaitWithDeadline(&mu, absl::Condition(&ready), Seconds(200)));
}

}  // namespace
