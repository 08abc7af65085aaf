// `TimedCall`: runs a callable at a wall-clock deadline on the process's one timer thread,
// "timedcall".
//
//   TimedCall call;
//   call.Set(base::ToWallTime(absl::Now() + absl::Seconds(5)), [] { Poll(); });
//   ...
//   call.Set(TimedCall::Stop, nullptr);        // disarm before it runs
//
//   TimedCall::RunAt(base::ToWallTime(deadline), [] { Retry(); });   // fire and forget
//
// Deadlines are seconds since the Unix epoch (base::ToWallTime); a call is due once the real
// clock is not earlier than its deadline, and due calls run one after another, earliest first,
// with no lock held. The timer thread starts at the first arming in the process and never ends.
// Its stack is small (64 KiB): functions must be short and shallow and hand long work on (for
// example to a thread pool).
//
// A call's state is its deadline field: above 0 it is armed; `Running` (0) while its function
// runs; `Expired` (-1) after that unless it was re-armed; `Stop` (-2) when never armed or
// disarmed.
//
// Thread-safety: every operation may be called from any thread, also from inside the call's own
// function (re-arming it, disarming it or destroying the object). Disarming or destroying a call
// whose function runs on the timer thread waits, from any other thread, until the function has
// returned (unless `dont_wait`); from inside the function it returns at once.
//
// Errors: `RunAt` with a deadline of 0 or less stops the process ("deadline > 0").
#ifndef THREAD_TIMEDCALL_H_
#define THREAD_TIMEDCALL_H_

#include <atomic>
#include <cstdint>
#include <utility>

#include "absl/functional/any_invocable.h"

class TimedCall {
 public:
  using Function = absl::AnyInvocable<void() &&>;

  // States held in the deadline field.
  static constexpr double Running = 0.0;
  static constexpr double Expired = -1.0;
  static constexpr double Stop = -2.0;

  // State Stop, no function.
  TimedCall();
  // Armed for `deadline` with `f` (Stop when `deadline` is not above 0).
  TimedCall(double deadline, Function f);
  TimedCall(const TimedCall&) = delete;
  TimedCall& operator=(const TimedCall&) = delete;
  // Disarms (waiting for a run in progress on another thread), then destroys the function.
  ~TimedCall();

  // Disarms, replaces the function with `f` and arms when `deadline` is above 0. With
  // `dont_wait` non-zero, disarming a call that runs now does not wait for it.
  void Set(double deadline, Function f) { Set(deadline, std::move(f), 0); }
  void Set(double deadline, Function f, int dont_wait);

  // The deadline field: a deadline or one of the states.
  double deadline() const;
  // Moves the function out; the call keeps no function.
  Function f();

  // Resets a call that is not armed to Stop with no function, touching no shared state.
  void Initialize();

  // Runs `f` once at `deadline`, which must be above 0.
  static void RunAt(double deadline, Function f);

 private:
  friend struct TimedCallLinkAccess;
  friend struct TimedCallCompare;
  friend class TimedCallTestPeer;

  // Disarms; requires the process-wide mutex.
  void Remove(int dont_wait);
  static void DoRunAt(double deadline, Function f);
  static void InitTimedCall();
  // The timer thread's loop.
  static void Thread();

  double deadline_;
  Function function_;
  int64_t heap_index_;
  std::atomic<bool> scheduled_;
};

namespace timed_call_internal {

// `TimedCall::RunAt` for callers that must not name the class.
void TimedCallRunAt(double deadline, TimedCall::Function f);

}  // namespace timed_call_internal

#endif  // THREAD_TIMEDCALL_H_
