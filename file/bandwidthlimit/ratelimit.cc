/*
 * Paces a transfer by sleeping: ComputeDelay compares the bytes counted against the time the rate
 * allows for them, and Throttle sleeps off the surplus while feeding a smoothed oversleep back
 * into later sleeps. State carries over between calls until Done resets the times to the epoch,
 * which tells the next call to begin a new measurement.
 */
#include "file/bandwidthlimit/ratelimit.h"

#include <algorithm>
#include <limits>

#include "absl/base/internal/cycleclock.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/time/clock.h"
#include "base/timer.h"

namespace file {
namespace bandwidthlimit {

RateLimit::RateLimit(int64_t rate, Policy policy, bool record_events)
    : BandwidthLimit(record_events), rate_(rate), policy_(policy) {}

double RateLimit::ComputeDelay(int64_t delta) {
  VLOG(5) << "ComputeDelay, delta: " << delta;
  const int64_t bw = bandwidth();
  // An unlimited rate returns before any bookkeeping, so no measurement ever starts and no delay
  // is returned.
  if (bw == std::numeric_limits<int64_t>::max()) return 0;
  CHECK(delta >= 0);
  const absl::Time now = absl::Now();
  // A start time at the epoch means no measurement is running: this call stores delta and the
  // times and asks for no wait.
  if (start_time_ <= absl::UnixEpoch()) {
    accumulated_bytes_ = delta;
    start_time_ = last_time_ = now;
    return 0;
  }
  const bool since_last = policy_ == SINCE_LAST;
  const absl::Time base = since_last ? last_time_ : start_time_;
  const int64_t bytes = since_last ? delta : accumulated_bytes_ + delta;
  const double elapsed = absl::ToDoubleSeconds(now - base);
  // Under SINCE_START at 1000 bytes per second, 1500 bytes counted 0.2 s after the start want 1.5
  // s, so the delay is 1.3 s.
  const double wanted = static_cast<double>(bytes) / static_cast<double>(bw);
  VLOG(5) << "wanted: " << wanted << ", elapsed: " << elapsed << ", delta: " << bytes
          << ", current_bandwidth: " << bw;
  return std::max(wanted - elapsed, 0.0);
}

double RateLimit::Throttle(int64_t delta) {
  const double time_diff = ComputeDelay(delta) * 1000;
  const double sleep_time = std::max(time_diff - accumulated_sleep_error_ms_, 0.0);
  // Rounded to whole milliseconds; a planned sleep under half a millisecond sleeps not at all.
  const int64_t ms = static_cast<int64_t>(sleep_time + 0.5);
  CycleTimerRoot::Init();
  double slept = 0;
  if (ms >= 1) {
    const int64_t before = absl::base_internal::CycleClock::Now();
    absl::SleepFor(absl::Milliseconds(ms));
    const int64_t after = absl::base_internal::CycleClock::Now();
    // A zero cycle reading leaves slept at 0, so the error counts as undersleep.
    if (before != 0) {
      slept = static_cast<double>(after - before) * CycleTimerRoot::seconds_per_cycle_ * 1000;
    }
  }
  const double sleep_error = slept - sleep_time;
  VLOG(5) << " time_diff: " << time_diff << " sleep_time: " << sleep_time
          << " sleep_error: " << sleep_error
          << " accumulated_sleep_error_ms_: " << accumulated_sleep_error_ms_;
  // Exponential average with weight 1/4 on the newest error: a previous 4 ms and a new 8 ms give 5
  // ms.
  accumulated_sleep_error_ms_ = (3 * accumulated_sleep_error_ms_ + sleep_error) / 4;
  last_time_ = absl::Now();
  // Bytes are counted after the delay, so under SINCE_START the next call includes them.
  accumulated_bytes_ += delta;
  return sleep_time / 1000;
}

void RateLimit::Done() {
  accumulated_bytes_ = 0;
  start_time_ = absl::UnixEpoch();
  last_time_ = absl::UnixEpoch();
}

}  // namespace bandwidthlimit
}  // namespace file
