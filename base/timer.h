// Calibration of the processor's cycle counter.
//
// Code that times intervals in cycles (absl::base_internal::CycleClock::Now()) calls
// `CycleTimerRoot::Init()` once before its first measurement and then converts cycle counts with
// the factors below. The factors are zero until the first `Init()`; afterwards they never change
// and may be read from any thread without locking.
#ifndef BASE_TIMER_H_
#define BASE_TIMER_H_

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

#endif  // BASE_TIMER_H_
