/*
 * Turns a failure count into a doubling, capped delay and dispatches blocks with it. dispatchBlock
 * reads currentDelay, whose inputs increase, reset and setBaseDelay change under the one mutex.
 */
#include "platform/exponential_backoff.h"

#include <algorithm>
#include <utility>

void NVOExponentialBackoff::dispatchBlock(NVODispatchBlock block, NVODispatchQueue& queue) {
  const absl::Duration delay = currentDelay();
  if (delay <= absl::ZeroDuration()) {
    queue.async(std::move(block));
  } else {
    queue.asyncAfter(delay, std::move(block));
  }
}

void NVOExponentialBackoff::increase() {
  absl::MutexLock lock(&mutex_);
  // Past 62 doublings every delay is the maximum anyway; the cap keeps the shift defined.
  failures_ = std::min(failures_ + 1, 62);
}

void NVOExponentialBackoff::reset() {
  absl::MutexLock lock(&mutex_);
  failures_ = 0;
}

void NVOExponentialBackoff::setBaseDelay(absl::Duration delay) {
  absl::MutexLock lock(&mutex_);
  base_delay_ = delay;
}

absl::Duration NVOExponentialBackoff::currentDelay() const {
  absl::MutexLock lock(&mutex_);
  if (failures_ == 0) return absl::ZeroDuration();
  absl::Duration delay = base_delay_;
  // This doubles failures minus one times and stops once the maximum is reached; for example, a
  // base of 2 s with 3 failures gives 8 s.
  for (int i = 1; i < failures_ && delay < maximum_delay_; ++i) delay *= 2;
  return std::min(delay, maximum_delay_);
}
