// `util::Clock`: the time source that timed waits, executors and selects take as a parameter, so
// that code runs against the real clock in production and a simulated one in tests
// (util/time/simulated_clock.h). util/time/monotonic_clock.h wraps a clock so that it never goes
// backwards.
//
//   void Poll(util::Clock* clock) {
//     absl::MutexLock lock(&mu_);
//     clock->AwaitWithDeadline(&mu_, absl::Condition(&ready_), clock->TimeNow() + kPatience);
//   }
//
// Every clock is safe for concurrent use.
#ifndef UTIL_TIME_CLOCK_H_
#define UTIL_TIME_CLOCK_H_

#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"

namespace util {

class Clock {
 public:
  // The process-wide real-time clock: wall time, real sleeps, the mutex's own timed wait. Never
  // destroyed (deleting it stops the process).
  static Clock* RealClock();

  virtual ~Clock() = default;

  virtual absl::Time TimeNow() = 0;
  // Returns after `duration` has passed on this clock.
  virtual void Sleep(absl::Duration duration) = 0;
  // Returns once this clock reads `wakeup_time` or later; at once when it already does.
  virtual void SleepUntil(absl::Time wakeup_time) = 0;
  // Called with `mu` held; returns with `mu` held once `cond` is true or this clock has reached
  // `deadline`, and returns the value of `cond` then.
  virtual bool AwaitWithDeadline(absl::Mutex* mu, const absl::Condition& cond,
                                 absl::Time deadline) = 0;
};

}  // namespace util

#endif  // UTIL_TIME_CLOCK_H_
