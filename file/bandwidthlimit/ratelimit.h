// `file::bandwidthlimit::RateLimit`: a bandwidth limit that keeps a transfer at a byte rate by
// sleeping for as long as the transfer is ahead of it, correcting for the sleeps' own
// inaccuracy. With rate 0 only the --copy_bwlimit cap applies (none by default).
//
//   file::bandwidthlimit::RateLimit limit(1 << 20, file::bandwidthlimit::RateLimit::SINCE_LAST,
//                                         false);
//   limit.Throttle(0);
//   for (...) { Move(chunk); limit.Throttle(chunk.size()); }
#ifndef FILE_BANDWIDTHLIMIT_RATELIMIT_H_
#define FILE_BANDWIDTHLIMIT_RATELIMIT_H_

#include <cstdint>

#include "absl/time/time.h"
#include "file/bandwidthlimit/bandwidthlimit.h"

namespace file {
namespace bandwidthlimit {

class RateLimit : public BandwidthLimit {
 public:
  // What the rate is measured over: all bytes since the first call, or each call's bytes since
  // the previous call.
  enum Policy { SINCE_START = 0, SINCE_LAST = 1 };

  // `rate` in bytes per second; below 1 means no limit of its own.
  RateLimit(int64_t rate, Policy policy, bool record_events);

  // Sleeps as long as ComputeDelay says, less the average oversleep so far; returns the seconds
  // it meant to sleep.
  double Throttle(int64_t delta) override;
  // The seconds by which the transfer is ahead of the rate (never negative). The first call
  // starts the measurement and returns 0. `delta` must not be negative (fatal).
  double ComputeDelay(int64_t delta) override;
  // Ends the measurement; the next call starts a new one.
  void Done() override;
  int64_t bandwidth() override { return CleanUpRate(rate_); }

 private:
  const int64_t rate_;
  const Policy policy_;
  double accumulated_sleep_error_ms_ = 0;
  int64_t accumulated_bytes_ = 0;
  absl::Time start_time_ = absl::UnixEpoch();
  absl::Time last_time_ = absl::UnixEpoch();
};

}  // namespace bandwidthlimit
}  // namespace file

#endif  // FILE_BANDWIDTHLIMIT_RATELIMIT_H_
