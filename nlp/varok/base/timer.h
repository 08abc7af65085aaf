// `Timer`: measures the calling thread's CPU time and the monotonic wall time of intervals, for
// the decoder's statistics.
//
//   Timer timer;
//   timer.Restart();
//   Timer::Cycle cycle;
//   timer.Restart(&cycle);   // marks the start of an interval
//   ...
//   timer.Get(&cycle);       // cycle.cpu_nsec and cycle.wall_nsec hold the interval
//
// `Restart(Cycle*)` and `Get` on a timer that was never started are programming errors and stop
// the process. Not thread-safe; CPU time is that of the thread that reads the timer.
#ifndef NLP_VAROK_BASE_TIMER_H_
#define NLP_VAROK_BASE_TIMER_H_

#include <stdint.h>

namespace varok_base {

class Timer {
 public:
  // One measured interval: its CPU and wall nanoseconds, and the timer's readings when it began.
  struct Cycle {
    int64_t cpu_nsec = 0;
    int64_t wall_nsec = 0;
    int64_t cpu_mark = 0;
    int64_t wall_mark = 0;
  };

  Timer() = default;

  bool IsRunning() const { return is_running_; }

  // Starts (or starts again) both clocks at the current readings.
  void Restart();
  // Marks the start of an interval in `cycle`. The timer must be running.
  void Restart(Cycle* cycle);
  // Sets the CPU and wall time elapsed since `cycle` was marked. The timer must be running.
  void Get(Cycle* cycle);

  // Nanoseconds since `Restart()` on each clock. A stopped timer returns its last reading's
  // difference.
  int64_t CPUInNsec();
  int64_t WallInNsec();

 private:
  int64_t cpu_start_ = 0;
  int64_t cpu_last_ = 0;
  int64_t wall_start_ = 0;
  int64_t wall_last_ = 0;
  bool is_running_ = false;
};

}  // namespace varok_base

#endif  // NLP_VAROK_BASE_TIMER_H_
