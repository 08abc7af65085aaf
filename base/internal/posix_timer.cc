/*
 * Stubs the POSIX per-thread timer operations for a platform without timer_create: creating and
 * deleting return UNIMPLEMENTED, arming sets errno to ENOSYS and returns -1, both signal-source
 * tests report false, each signal counts as one occurrence, and the remaining calls leave their
 * arguments untouched.
 */
#include "base/internal/posix_timer.h"

#include <errno.h>

namespace base {
namespace posix_timer_internal {

absl::Status PosixTimer::TimerCreate(clockid_t, sigevent*, PosixTimer*) {
  return absl::UnimplementedError("timer_create not available on this platform");
}

absl::Status PosixTimer::TimerDelete(PosixTimer) {
  return absl::UnimplementedError("timer_delete not available on this platform");
}

int PosixTimer::TimerSetTime(PosixTimer, const ITimerSpecImpl*, ITimerSpecImpl*) {
  errno = ENOSYS;
  return -1;
}

bool PosixTimer::SignalFromSetItimer(const siginfo_t*) { return false; }
bool PosixTimer::SignalFromPosixTimer(const siginfo_t*) { return false; }
int PosixTimer::GetSignalOccurrences(const siginfo_t*) { return 1; }
void PosixTimer::SetDeliverToTid(sigevent*, pid_t) {}
void PosixTimer::AddToSignalOccurrences(int*, const siginfo_t*) {}
void PosixTimer::MultiplySignalOccurrences(siginfo_t*, double) {}

}  // namespace posix_timer_internal
}  // namespace base
