// Per-thread CPU-time timers (POSIX timer_create). Not available to this library: IsSupported()
// is false, creating or deleting a timer is UNIMPLEMENTED, and arming one fails with ENOSYS. The
// profile handler therefore uses only the process interval timer.
#ifndef BASE_INTERNAL_POSIX_TIMER_H_
#define BASE_INTERNAL_POSIX_TIMER_H_

#include <signal.h>
#include <time.h>

#include <string>

#include "absl/status/status.h"

namespace base {
namespace posix_timer_internal {

struct ITimerSpecImpl {
  timespec interval;
  timespec value;
};

class PosixTimer {
 public:
  static bool IsSupported() { return false; }
  static absl::Status TimerCreate(clockid_t clock, sigevent* event, PosixTimer* out);
  static absl::Status TimerDelete(PosixTimer timer);
  // Sets errno to ENOSYS and returns -1.
  static int TimerSetTime(PosixTimer timer, const ITimerSpecImpl* value, ITimerSpecImpl* old);

  static bool SignalFromSetItimer(const siginfo_t* info);    // false
  static bool SignalFromPosixTimer(const siginfo_t* info);   // false
  static int GetSignalOccurrences(const siginfo_t* info);    // 1
  static void SetDeliverToTid(sigevent* event, pid_t tid);   // does nothing
  static void AddToSignalOccurrences(int* pending, const siginfo_t* info);  // does nothing
  static void MultiplySignalOccurrences(siginfo_t* info, double factor);    // does nothing

  // "0".
  friend std::string DoStringify(const PosixTimer&) { return "0"; }
};

}  // namespace posix_timer_internal
}  // namespace base

#endif  // BASE_INTERNAL_POSIX_TIMER_H_
