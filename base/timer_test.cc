/*
 * Tests the calibration factors and both timers. Most tests install fake clocks through
 * FakeClocks, which moves cycles and wall seconds together so logs and totals are exact.
 * ScopedMockLog, with unexpected logs disallowed, turns any extra log line into a failure.
 */
#include "base/timer.h"

#include <cstdint>

#include "absl/log/scoped_mock_log.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

TEST(CycleTimerRootTest, InitSetsConsistentFactorsOnce) {
  CycleTimerRoot::Init();
  const double cps = CycleTimerRoot::cycles_per_second_;
  ASSERT_GT(cps, 0.0);
  EXPECT_DOUBLE_EQ(CycleTimerRoot::seconds_per_cycle_, 1.0 / cps);
  EXPECT_DOUBLE_EQ(CycleTimerRoot::cycles_per_ms_, cps / 1000.0);
  EXPECT_DOUBLE_EQ(CycleTimerRoot::ms_per_cycle_, 1000.0 / cps);
  EXPECT_DOUBLE_EQ(CycleTimerRoot::cycles_per_usec_, cps / 1e6);
  EXPECT_DOUBLE_EQ(CycleTimerRoot::usec_per_cycle_, 1e6 / cps);

  // Overwriting a factor and calling Init again shows the once-control skips recalibration. The
  // real value is then put back for later tests.
  CycleTimerRoot::cycles_per_second_ = -1;  // a second Init must not recalibrate
  CycleTimerRoot::Init();
  EXPECT_EQ(CycleTimerRoot::cycles_per_second_, -1);
  CycleTimerRoot::cycles_per_second_ = cps;
}

}  // namespace

namespace {

// Fake clocks that the tests move by hand.
int64_t fake_cycles = 0;
// Read by FakeCycles and FakeWall once SetClocksForTesting installs them.
double fake_wall = 0;
int64_t FakeCycles() { return fake_cycles; }
double FakeWall() { return fake_wall; }

class FakeClocks {
 public:
  // Init runs first because AdvanceSeconds needs cycles_per_second_. The counter starts at 1000 so
  // a timer's negated start is negative and counts as running.
  FakeClocks() {
    CycleTimerRoot::Init();
    fake_cycles = 1000;
    fake_wall = 1e9;
    base_timer_internal::SetClocksForTesting(&FakeCycles, &FakeWall);
  }
  ~FakeClocks() { base_timer_internal::SetClocksForTesting(nullptr, nullptr); }

  void AdvanceSeconds(double seconds) {
    // Adding 0.5 before truncation rounds to the nearest whole cycle.
    fake_cycles += static_cast<int64_t>(seconds * CycleTimerRoot::cycles_per_second_ + 0.5);
    fake_wall += seconds;
  }
};

TEST(ElapsedTimerTest, LogsOnlyAboveItsThreshold) {
  struct Case {
    double seconds;
    bool logs;
  };
  // 0.4 s is below the 0.5 s threshold and must log nothing; 0.75 s must log exactly "750 ms".
  for (const Case& c : {Case{0.4, false}, Case{0.75, true}}) {
    FakeClocks clocks;
    absl::ScopedMockLog log(absl::MockLogDefault::kDisallowUnexpected);
    if (c.logs) {
      EXPECT_CALL(log, Log(absl::LogSeverity::kInfo, testing::_, "load rules: 750 ms (elapsed)"));
    }
    log.StartCapturingLogs();
    {
      ElapsedTimer timer("load rules", 0.5);
      clocks.AdvanceSeconds(c.seconds);
    }
  }
}

TEST(ElapsedTimerTest, StoppedTimerLogsNothing) {
  FakeClocks clocks;
  absl::ScopedMockLog log(absl::MockLogDefault::kDisallowUnexpected);
  log.StartCapturingLogs();
  ElapsedTimer timer("stopped", 0.5);
  EXPECT_TRUE(timer.running());
  clocks.AdvanceSeconds(0.25);
  timer.Stop();
  EXPECT_FALSE(timer.running());
  // The 5 s after Stop would exceed the threshold, but the stopped timer logs nothing when
  // destroyed.
  clocks.AdvanceSeconds(5);
}

TEST(ScopedWallTimeTest, NestedScopesOnOneAccumulatorAddBoth) {
  FakeClocks clocks;
  double total = 1.0;
  {
    ScopedWallTime outer(&total);
    clocks.AdvanceSeconds(2);
    {
      ScopedWallTime inner(&total);
      clocks.AdvanceSeconds(3);
    }
    // Starting from 1.0, the inner scope adds its 3 seconds; the outer scope then adds its full 5,
    // giving 9.
    EXPECT_DOUBLE_EQ(total, 4.0);
  }
  EXPECT_DOUBLE_EQ(total, 9.0);
}

TEST(ScopedWallTimeTest, RealClockAddsANonNegativeLength) {
  double total = 0;
  { ScopedWallTime wall(&total); }
  EXPECT_GE(total, 0.0);
}

}  // namespace
