/*
 * Checks that each referrer keeps one trace until it is released. Also checks that a duplicate
 * Ref, or an Unref without a Ref, ends the process with its message.
 */
#include "base/reference_tracker.h"

#include <vector>

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(ReferenceTrackerTest, RecordsOneTracePerReferrerUntilReleased) {
  ReferenceTracker tracker;
  int a = 0;
  int b = 0;
  tracker.Ref(&a);
  tracker.Ref(&b);
  std::vector<std::vector<const void*>> traces;
  tracker.GetReferenceTraces(&traces);
  ASSERT_EQ(traces.size(), 2u);
  EXPECT_FALSE(traces[0].empty());
  // kMaxFrames caps every recorded trace at 30 frames.
  EXPECT_LE(traces[0].size(), 30u);
  tracker.Unref(&a);
  tracker.Unref(&b);
  traces.clear();
  tracker.GetReferenceTraces(&traces);
  EXPECT_TRUE(traces.empty());
}

TEST(ReferenceTrackerDeathTest, MisuseStopsTheProcess) {
  int referrer = 0;
  // Each death block builds its own tracker, since the failing call ends the process it runs in.
  EXPECT_DEATH(
      {
        ReferenceTracker tracker;
        tracker.Ref(&referrer);
        tracker.Ref(&referrer);
      },
      "Already have a ref from 0x");
  EXPECT_DEATH(
      {
        ReferenceTracker tracker;
        tracker.Unref(&referrer);
      },
      "No ref from 0x");
}

}  // namespace
}  // namespace base
