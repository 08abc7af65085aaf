// `util::MonotonicClockImpl`: a clock over another clock that never hands out a time earlier
// than one it handed out before. When the underlying clock goes back, the clock holds the largest
// time so far, counts a correction and calls its correction callback (by default a WARNING
// "Time jumped backward: <raw> (raw) <monotonic> (monotonic)").
//
// Several clocks may share one state; their readings are then monotonic across all of them.
// Synchronised clocks share the process-wide state over the real-time clock:
//
//   std::unique_ptr<util::MonotonicClockImpl> clock(
//       util::MonotonicClock::CreateSynchronizedMonotonicClock());
//   absl::Time now = clock->TimeNow();
//
// Thread-safe. The correction callback runs outside the state's mutex, under the clock's
// callback mutex.
#ifndef UTIL_TIME_MONOTONIC_CLOCK_H_
#define UTIL_TIME_MONOTONIC_CLOCK_H_

#include <cstdint>

#include "absl/base/thread_annotations.h"
#include "absl/functional/any_invocable.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"
#include "util/time/clock.h"

namespace util {
namespace monotonic_clock_internal {

// What clocks sharing a state have in common: the underlying clock and the largest time handed
// out (the Unix epoch at first).
struct State {
  explicit State(Clock* clock) : clock(clock) {}

  Clock* const clock;
  absl::Mutex mu;
  absl::Time max_time ABSL_GUARDED_BY(mu) = absl::UnixEpoch();
  // Counts SynchronizedMonotonicClockReset calls on this state.
  int64_t resets ABSL_GUARDED_BY(mu) = 0;
};

}  // namespace monotonic_clock_internal

class MonotonicClockImpl : public Clock {
 public:
  // Called with (raw reading now, previous raw reading, time handed out) after a correction.
  using CorrectionCallback = absl::AnyInvocable<void(absl::Time, absl::Time, absl::Time)>;

  // A clock over `state`, deleting it with itself when `state_owned`.
  MonotonicClockImpl(monotonic_clock_internal::State* state, bool state_owned);
  ~MonotonicClockImpl() override;

  absl::Time TimeNow() override;
  void Sleep(absl::Duration duration) override;
  void SleepUntil(absl::Time wakeup_time) override;
  bool AwaitWithDeadline(absl::Mutex* mu, const absl::Condition& cond,
                         absl::Time deadline) override;

  virtual void set_correction_callback(CorrectionCallback callback);
  // Installs the logging callback.
  virtual void set_default_correction_callback();
  // Fills whichever pointer is not null: the number of corrections and the largest in seconds.
  virtual void GetCorrectionMetrics(int* count, double* max_correction_seconds);
  virtual void ResetCorrectionMetrics();

 private:
  monotonic_clock_internal::State* const state_;
  const bool state_owned_;
  absl::Time last_raw_time_ = absl::UnixEpoch();  // guarded by state_->mu
  int64_t resets_seen_ = 0;                       // guarded by state_->mu
  int32_t correction_count_ = 0;                  // guarded by state_->mu
  absl::Duration max_correction_;                 // guarded by state_->mu
  absl::Mutex callback_mu_;
  CorrectionCallback correction_callback_ ABSL_GUARDED_BY(callback_mu_);
};

class MonotonicClock {
 public:
  // A new clock over `base` with a state of its own; the caller owns the clock, not `base`.
  static MonotonicClockImpl* CreateMonotonicClock(Clock* base);
  // A new clock over the process-wide state over the real-time clock; the caller owns the clock.
  static MonotonicClockImpl* CreateSynchronizedMonotonicClock();
};

namespace monotonic_clock_internal {

// A state over `clock` for clocks made by CreateMonotonicClock(State*); the caller owns it.
State* CreateMonotonicClockState(Clock* clock);
// Deletes a state no clock uses any more; null is allowed.
void DeleteMonotonicClockState(State* state);
// A new clock over a state the caller keeps alive longer than the clock.
MonotonicClockImpl* CreateMonotonicClock(State* state);
// Sets the process-wide state's largest time back to the Unix epoch (logged at INFO). Clocks
// already made over it carry on from their next reading.
void SynchronizedMonotonicClockReset();

}  // namespace monotonic_clock_internal
}  // namespace util

#endif  // UTIL_TIME_MONOTONIC_CLOCK_H_
