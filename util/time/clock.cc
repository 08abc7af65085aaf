/*
 * Supplies the process-wide real clock, which passes each call straight to Abseil's wall time,
 * sleep and the mutex's deadline wait; the one instance is made on first use and never freed.
 */
#include "util/time/clock.h"

#include "absl/log/log.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"

namespace util {
namespace {

class RealTimeClock : public Clock {
 public:
  ~RealTimeClock() override { LOG(FATAL) << "RealTimeClock should never be destroyed"; }

  absl::Time TimeNow() override { return absl::Now(); }
  void Sleep(absl::Duration duration) override { absl::SleepFor(duration); }
  void SleepUntil(absl::Time wakeup_time) override {
    const absl::Duration left = wakeup_time - absl::Now();
    // A wake-up time now or in the past returns without sleeping.
    if (left > absl::ZeroDuration()) absl::SleepFor(left);
  }
  bool AwaitWithDeadline(absl::Mutex* mu, const absl::Condition& cond,
                         absl::Time deadline) override {
    return mu->AwaitWithDeadline(cond, deadline);
  }
};

}  // namespace

Clock* Clock::RealClock() {
  static Clock* const clock = new RealTimeClock;
  return clock;
}

}  // namespace util
