/*
 * Tests RateLimit pacing under both policies, the --copy_bwlimit cap, the fatal negative delta,
 * and the event queue and event names of the base class. Timing checks use exact upper bounds from
 * the delay formula and loose lower bounds, since time spent between calls can only shorten a
 * delay.
 */
#include "file/bandwidthlimit/ratelimit.h"

#include <cstdint>
#include <limits>
#include <memory>

#include "absl/flags/flag.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "file/bandwidthlimit/bandwidthlimit.h"
#include "gtest/gtest.h"

namespace file {
namespace bandwidthlimit {
namespace {

// Sets --copy_bwlimit for one test.
class ScopedCopyBwLimit {
 public:
  // Saves the flag before overwriting it so the destructor restores it and later tests see the old
  // value.
  explicit ScopedCopyBwLimit(int64_t kib) : saved_(absl::GetFlag(FLAGS_copy_bwlimit)) {
    absl::SetFlag(&FLAGS_copy_bwlimit, kib);
  }
  ~ScopedCopyBwLimit() { absl::SetFlag(&FLAGS_copy_bwlimit, saved_); }

 private:
  const int64_t saved_;
};

TEST(RateLimitTest, RateZeroNeverWaits) {
  RateLimit limit(0, RateLimit::SINCE_LAST, false);
  EXPECT_EQ(limit.bandwidth(), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(limit.Throttle(0), 0);
  // Even a huge delta gives no delay, because an unlimited bandwidth returns before any
  // measurement starts.
  EXPECT_EQ(limit.Throttle(int64_t{1} << 40), 0);
}

TEST(RateLimitTest, GlobalCapLowersTheRate) {
  ScopedCopyBwLimit cap(100);
  RateLimit limit(1000000, RateLimit::SINCE_LAST, false);
  // 100 KiB is 102400 bytes, below the limit's own 1000000, so the cap wins.
  EXPECT_EQ(limit.bandwidth(), 102400);
  RateLimit unlimited(0, RateLimit::SINCE_LAST, false);
  EXPECT_EQ(unlimited.bandwidth(), 102400);
}

TEST(RateLimitTest, SinceStartCountsAllBytes) {
  RateLimit limit(1000, RateLimit::SINCE_START, false);
  EXPECT_EQ(limit.Throttle(500), 0) << "the first call only starts the measurement";
  // 500 stored by the start plus 500 added by Throttle, plus 500 more: 1.5 s of bytes.
  // Time spent between the calls only shortens the delay; allow a loaded machine half a second.
  const double delay = limit.ComputeDelay(500);
  EXPECT_LE(delay, 1.5 + 1e-9);
  EXPECT_GT(delay, 1.0);
  limit.Done();
  EXPECT_EQ(limit.ComputeDelay(500), 0) << "Done starts a new measurement";
}

TEST(RateLimitTest, SinceLastCountsOnlyThisCall) {
  RateLimit limit(1000, RateLimit::SINCE_LAST, false);
  // The first call's 100000 bytes only start the measurement; SINCE_LAST ignores them afterwards,
  // so the next delay is 2000 / 1000 = 2 s less the time elapsed.
  EXPECT_EQ(limit.ComputeDelay(100000), 0);
  const double delay = limit.ComputeDelay(2000);
  EXPECT_LE(delay, 2.0 + 1e-9);
  EXPECT_GT(delay, 1.5);
}

TEST(RateLimitTest, ThrottleSleepsWhenAhead) {
  RateLimit limit(100000, RateLimit::SINCE_LAST, false);
  // Starts the measurement, so the next call computes a real delay.
  limit.Throttle(0);
  const absl::Time before = absl::Now();
  const double planned = limit.Throttle(50000);  // 500 ms of bytes
  EXPECT_LE(planned, 0.5 + 1e-9);
  EXPECT_GT(planned, 0.2);
  // The actual wait can fall short of the plan by the rounding to whole milliseconds, hence the
  // one millisecond of slack.
  EXPECT_GE(absl::Now() - before, absl::Seconds(planned) - absl::Milliseconds(1));
}

TEST(RateLimitTest, NegativeDeltaStops) {
  RateLimit limit(1000, RateLimit::SINCE_LAST, false);
  limit.ComputeDelay(0);
  // The death message matched is the text of the failing CHECK condition.
  EXPECT_DEATH(limit.ComputeDelay(-1), "delta >= 0");
}

TEST(BandwidthLimitTest, EventsComeOutInOrder) {
  RateLimit silent(0, RateLimit::SINCE_LAST, false);
  silent.AddEvent(BandwidthLimitEvent::COPY, BandwidthLimitEvent::START, 0);
  // Without recording, AddEvent does nothing and GetEvent returns null.
  EXPECT_EQ(silent.GetEvent(), nullptr);

  RateLimit recording(0, RateLimit::SINCE_LAST, true);
  recording.AddEvent(BandwidthLimitEvent::COPY, BandwidthLimitEvent::START, 0);
  recording.AddEvent(BandwidthLimitEvent::COPY, BandwidthLimitEvent::READ, 10);
  // GetEvent hands over ownership, so the unique_ptr frees each event.
  std::unique_ptr<BandwidthLimitEvent> start(recording.GetEvent());
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->DebugString(), "Context: copy; Type: start; Bytes: 0; Duration: 0.000000");
  std::unique_ptr<BandwidthLimitEvent> read(recording.GetEvent());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->type, BandwidthLimitEvent::READ);
  EXPECT_EQ(read->bytes, 10);
  EXPECT_EQ(recording.GetEvent(), nullptr);
}

TEST(BandwidthLimitTest, EventNames) {
  EXPECT_EQ(BandwidthLimitEvent::GetEventTypeName(BandwidthLimitEvent::WRITE_ERROR),
            "write error");
  // Values outside the enums fall past the switch and come back as "unknown".
  EXPECT_EQ(BandwidthLimitEvent::GetEventTypeName(static_cast<BandwidthLimitEvent::EventType>(9)),
            "unknown");
  EXPECT_EQ(
      BandwidthLimitEvent::GetEventContextName(static_cast<BandwidthLimitEvent::EventContext>(2)),
      "unknown");
}

}  // namespace
}  // namespace bandwidthlimit
}  // namespace file
