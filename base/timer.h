// Calibration of the processor's cycle counter, and two scoped timers.
//
// Code that times intervals in cycles (absl::base_internal::CycleClock::Now()) calls
// `CycleTimerRoot::Init()` once before its first measurement and then converts cycle counts with
// the factors below. The factors are zero until the first `Init()`; afterwards they never change
// and may be read from any thread without locking.
//
// `ElapsedTimer` logs a scope that took longer than a threshold; `ScopedWallTime` adds the
// wall-clock length of a scope to a caller's total:
//
//   {
//     ElapsedTimer timer("load rules", 0.5);   // "load rules: 750 ms (elapsed)" at INFO
//     ScopedWallTime wall(&total_seconds);
//     LoadRules();
//   }
//
// Each timer belongs to one thread.
#ifndef BASE_TIMER_H_
#define BASE_TIMER_H_

#include <cstdint>

class CycleTimerRoot {
 public:
  // Calibrates once per process; concurrent first callers wait until the factors are set, later
  // calls return at once. Stops the process when the counter reports no positive frequency.
  static void Init();

  static double cycles_per_second_;
  static double seconds_per_cycle_;
  static double cycles_per_ms_;
  static double ms_per_cycle_;
  static double cycles_per_usec_;
  static double usec_per_cycle_;

 private:
  // Reads the counter's frequency and sets the factors; run under the once-control by `Init`.
  static void ProtectedInit();
};

// Times its scope in cycles and, unless stopped first, logs "<label>: <ms> ms (elapsed)" at INFO
// when the scope took more than `threshold_seconds`.
class ElapsedTimer {
 public:
  // Starts timing. `label` must outlive the timer.
  ElapsedTimer(const char* label, double threshold_seconds);
  ElapsedTimer(const ElapsedTimer&) = delete;
  ElapsedTimer& operator=(const ElapsedTimer&) = delete;
  ~ElapsedTimer();

  // Stops the timer; a stopped timer logs nothing.
  void Stop();
  bool running() const { return cycles_ < 0; }

 private:
  const char* label_;
  double threshold_;
  // While running: minus the counter value at the start; once stopped: the elapsed cycles.
  int64_t cycles_;
};

// Adds the wall-clock seconds between its construction and destruction to `*accumulator`.
class ScopedWallTime {
 public:
  explicit ScopedWallTime(double* accumulator);
  ScopedWallTime(const ScopedWallTime&) = delete;
  ScopedWallTime& operator=(const ScopedWallTime&) = delete;
  ~ScopedWallTime();

 private:
  double* accumulator_;
  double start_;
};

namespace base_timer_internal {

// The clocks the timers read: the cycle counter and the wall time in seconds since the Unix
// epoch. Tests replace them; null restores the real ones.
using CycleNowFunction = int64_t (*)();
using WallNowFunction = double (*)();
void SetClocksForTesting(CycleNowFunction cycle_now, WallNowFunction wall_now);

}  // namespace base_timer_internal

#endif  // BASE_TIMER_H_
