#include "base/timer.h"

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

  CycleTimerRoot::cycles_per_second_ = -1;  // a second Init must not recalibrate
  CycleTimerRoot::Init();
  EXPECT_EQ(CycleTimerRoot::cycles_per_second_, -1);
  CycleTimerRoot::cycles_per_second_ = cps;
}

}  // namespace
