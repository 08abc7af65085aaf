/*
 * Each reading is taken under the shared state's mutex and compared with the state's largest time
 * and with this clock's own last raw reading; it either advances the maximum or is held at it. A
 * correction is counted only when the raw reading falls below this clock's previous raw reading. A
 * reset counter in the state lets each clock notice a reset and restart from the new maximum.
 * Waits loop on the underlying clock until this clock's reading reaches the target.
 */
#include "util/time/monotonic_clock.h"

#include <atomic>
#include <utility>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"

namespace util {
namespace monotonic_clock_internal {
namespace {

// The process-wide state of synchronised clocks, made with the first one and never deleted.
std::atomic<State*> synchronized_state{nullptr};

State* GetOrCreateSynchronizedState() {
  // The function-local static makes the state once even under concurrent first calls. Publishing
  // it with release lets a reset find it without creating it, so a reset before any synchronised
  // clock exists does nothing.
  static State* const state = [] {
    State* made = new State(Clock::RealClock());
    synchronized_state.store(made, std::memory_order_release);
    return made;
  }();
  return state;
}

}  // namespace

State* CreateMonotonicClockState(Clock* clock) { return new State(clock); }

void DeleteMonotonicClockState(State* state) { delete state; }

MonotonicClockImpl* CreateMonotonicClock(State* state) {
  return new MonotonicClockImpl(state, /*state_owned=*/false);
}

void SynchronizedMonotonicClockReset() {
  State* state = synchronized_state.load(std::memory_order_acquire);
  if (state == nullptr) return;
  LOG(INFO) << "Resetting SynchronizedMonotonicClock";
  absl::MutexLock lock(&state->mu);
  state->max_time = absl::UnixEpoch();
  ++state->resets;
}

}  // namespace monotonic_clock_internal

MonotonicClockImpl::MonotonicClockImpl(monotonic_clock_internal::State* state, bool state_owned)
    : state_(state), state_owned_(state_owned) {
  {
    absl::MutexLock lock(&state_->mu);
    // Taking the current count means resets made before this clock existed are not mistaken for
    // new ones.
    resets_seen_ = state_->resets;
  }
  set_default_correction_callback();
}

MonotonicClockImpl::~MonotonicClockImpl() {
  if (state_owned_) monotonic_clock_internal::DeleteMonotonicClockState(state_);
}

absl::Time MonotonicClockImpl::TimeNow() {
  absl::Time raw;
  absl::Time previous_raw;
  absl::Time result;
  bool corrected = false;
  {
    absl::MutexLock lock(&state_->mu);
    if (resets_seen_ != state_->resets) {
      // The shared maximum was reset under this clock: carry on from the new maximum.
      resets_seen_ = state_->resets;
      last_raw_time_ = state_->max_time;
    }
    // Without the reset check above, a reset to the epoch would leave `last_raw_time_` above the
    // maximum and fail this CHECK.
    CHECK(last_raw_time_ <= state_->max_time)
        << "non-monotonic behavior: last_raw_time_=" << last_raw_time_
        << ", max_time=" << state_->max_time;
    raw = state_->clock->TimeNow();
    if (raw >= state_->max_time) {
      last_raw_time_ = raw;
      state_->max_time = raw;
      return raw;
    }
    result = state_->max_time;
    // Only a fall below this clock's own previous raw reading counts. With a maximum of 10 s, a
    // previous raw reading of 7 s and a raw reading of 8 s, the result is 10 s with no correction.
    if (raw < last_raw_time_) {
      ++correction_count_;
      const absl::Duration delta = state_->max_time - raw;
      CHECK(absl::ZeroDuration() < delta);
      if (delta > max_correction_) max_correction_ = delta;
      previous_raw = last_raw_time_;
      corrected = true;
    }
    last_raw_time_ = raw;
  }
  if (corrected) {
    absl::MutexLock lock(&callback_mu_);
    if (correction_callback_) correction_callback_(raw, previous_raw, result);
  }
  return result;
}

void MonotonicClockImpl::Sleep(absl::Duration duration) { SleepUntil(TimeNow() + duration); }

// This clock never reads below the underlying one, so the loop ends once the underlying clock
// reaches the wake-up time. It skips sleeping altogether when the held maximum has already passed
// that time.
void MonotonicClockImpl::SleepUntil(absl::Time wakeup_time) {
  while (TimeNow() < wakeup_time) state_->clock->SleepUntil(wakeup_time);
}

bool MonotonicClockImpl::AwaitWithDeadline(absl::Mutex* mu, const absl::Condition& cond,
                                           absl::Time deadline) {
  while (!cond.Eval() && TimeNow() < deadline) {
    state_->clock->AwaitWithDeadline(mu, cond, deadline);
  }
  return cond.Eval();
}

void MonotonicClockImpl::set_correction_callback(CorrectionCallback callback) {
  absl::MutexLock lock(&callback_mu_);
  correction_callback_ = std::move(callback);
}

void MonotonicClockImpl::set_default_correction_callback() {
  set_correction_callback([](absl::Time raw, absl::Time previous_raw, absl::Time result) {
    LOG(WARNING) << "Time jumped backward: " << absl::FormatDuration(previous_raw - raw)
                 << " (raw) " << absl::FormatDuration(result - raw) << " (monotonic)";
  });
}

void MonotonicClockImpl::GetCorrectionMetrics(int* count, double* max_correction_seconds) {
  absl::MutexLock lock(&state_->mu);
  if (count != nullptr) *count = correction_count_;
  if (max_correction_seconds != nullptr) {
    *max_correction_seconds = absl::ToDoubleSeconds(max_correction_);
  }
}

void MonotonicClockImpl::ResetCorrectionMetrics() {
  absl::MutexLock lock(&state_->mu);
  correction_count_ = 0;
  max_correction_ = absl::ZeroDuration();
}

MonotonicClockImpl* MonotonicClock::CreateMonotonicClock(Clock* base) {
  return new MonotonicClockImpl(monotonic_clock_internal::CreateMonotonicClockState(base),
                                /*state_owned=*/true);
}

MonotonicClockImpl* MonotonicClock::CreateSynchronizedMonotonicClock() {
  return new MonotonicClockImpl(monotonic_clock_internal::GetOrCreateSynchronizedState(),
                                /*state_owned=*/false);
}

}  // namespace util
