/*
 * Implements the cycle-counter calibration and the two scoped timers. Init runs ProtectedInit once
 * to fill the static conversion factors. ElapsedTimer and ScopedWallTime read time through two
 * atomic function pointers. These default to the real cycle counter and absl::Now, and tests
 * replace them with SetClocksForTesting.
 */
#include "base/timer.h"

#include <atomic>

#include "absl/base/internal/cycleclock.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/time/clock.h"
#include "base/sysinfo.h"
#include "base/vorpex_once.h"

// All factors stay zero until the first Init.
double CycleTimerRoot::cycles_per_second_ = 0;
double CycleTimerRoot::seconds_per_cycle_ = 0;
double CycleTimerRoot::cycles_per_ms_ = 0;
double CycleTimerRoot::ms_per_cycle_ = 0;
double CycleTimerRoot::cycles_per_usec_ = 0;
double CycleTimerRoot::usec_per_cycle_ = 0;

namespace {
// Zero is the once-control's not-yet-run state.
VorpexOnceControlWord calibration_once{0};

int64_t RealCycleNow() { return absl::base_internal::CycleClock::Now(); }
double RealWallNow() { return base::ToWallTime(absl::Now()); }

// Atomic so a test can swap a clock while other threads read it. Relaxed order is used because
// only the pointer value is exchanged.
std::atomic<base_timer_internal::CycleNowFunction> cycle_now{&RealCycleNow};
std::atomic<base_timer_internal::WallNowFunction> wall_now{&RealWallNow};

int64_t CycleNow() { return cycle_now.load(std::memory_order_relaxed)(); }
double WallNow() { return wall_now.load(std::memory_order_relaxed)(); }

}  // namespace

namespace base_timer_internal {

void SetClocksForTesting(CycleNowFunction cycle, WallNowFunction wall) {
  cycle_now.store(cycle != nullptr ? cycle : &RealCycleNow, std::memory_order_relaxed);
  wall_now.store(wall != nullptr ? wall : &RealWallNow, std::memory_order_relaxed);
}

}  // namespace base_timer_internal

void CycleTimerRoot::Init() {
  VorpexOnceInternalInitSchedCoopAndKernel(&calibration_once, &CycleTimerRoot::ProtectedInit);
}

void CycleTimerRoot::ProtectedInit() {
  const double cps = absl::base_internal::CycleClock::Frequency();
  // A frequency of zero or below stops the process. For example, cps 2e9 gives 5e-10 seconds per
  // cycle, 2e6 cycles per ms and 2,000 per microsecond.
  CHECK(cps > 0.0);
  cycles_per_second_ = cps;
  seconds_per_cycle_ = 1.0 / cps;
  cycles_per_ms_ = cps / 1000.0;
  ms_per_cycle_ = 1000.0 / cps;
  cycles_per_usec_ = cps / 1000000.0;
  usec_per_cycle_ = 1000000.0 / cps;
}

ElapsedTimer::ElapsedTimer(const char* label, double threshold_seconds)
    : label_(label), threshold_(threshold_seconds) {
  CycleTimerRoot::Init();
  // Storing the negated start makes running() true whenever the counter reading is positive.
  // Adding a later reading leaves the elapsed count: start 1000 and Stop at 4000 give 3000.
  cycles_ = -CycleNow();
}

ElapsedTimer::~ElapsedTimer() {
  if (!running()) return;
  // now + cycles_ is now minus the start.
  const double seconds =
      static_cast<double>(CycleNow() + cycles_) * CycleTimerRoot::seconds_per_cycle_;
  // Logs only strictly above the threshold, in milliseconds: 0.75 s prints 750.
  if (seconds > threshold_) LOG(INFO) << label_ << ": " << seconds * 1000 << " ms (elapsed)";
}

void ElapsedTimer::Stop() {
  if (running()) cycles_ += CycleNow();
}

ScopedWallTime::ScopedWallTime(double* accumulator)
    : accumulator_(accumulator), start_(WallNow()) {}

// accumulator_ must outlive this object; nested scopes on one total each add their own length.
ScopedWallTime::~ScopedWallTime() { *accumulator_ += WallNow() - start_; }
