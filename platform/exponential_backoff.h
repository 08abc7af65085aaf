// Spaces out retries after failures. With no failure recorded a block runs at once; after n
// failures it runs after base * 2^(n-1), at most the maximum delay.
//
//   backoff.dispatchBlock([] { Download(); }, queue);
//   ... on failure: backoff.increase();  on success: backoff.reset();
//
// Thread-safe.
#ifndef PLATFORM_EXPONENTIAL_BACKOFF_H_
#define PLATFORM_EXPONENTIAL_BACKOFF_H_

#include "absl/base/thread_annotations.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"
#include "platform/dispatch_queue.h"

class NVOExponentialBackoff {
 public:
  NVOExponentialBackoff() = default;
  NVOExponentialBackoff(absl::Duration baseDelay, absl::Duration maximumDelay)
      : base_delay_(baseDelay), maximum_delay_(maximumDelay) {}

  // Runs `block` on `queue` after the current delay.
  void dispatchBlock(NVODispatchBlock block, NVODispatchQueue& queue);

  // Records a failure: the next delay doubles (the first failure gives the base delay).
  void increase();
  // Records a success: the next block runs at once.
  void reset();

  void setBaseDelay(absl::Duration delay);
  // The delay the next dispatched block will wait.
  absl::Duration currentDelay() const;

 private:
  mutable absl::Mutex mutex_;
  absl::Duration base_delay_ ABSL_GUARDED_BY(mutex_) = absl::Seconds(2);
  absl::Duration maximum_delay_ ABSL_GUARDED_BY(mutex_) = absl::Hours(1);
  int failures_ ABSL_GUARDED_BY(mutex_) = 0;
};

#endif  // PLATFORM_EXPONENTIAL_BACKOFF_H_
