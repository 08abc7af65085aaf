// The pieces of Abseil's internals that the fiber library's locks use, named once here so that a
// newer Abseil changes only this file: the cooperative spin lock, the spin-lock wake-up and delay
// suggestion, the kernel timeout and the cycle clock.
#ifndef THREAD_FIBER_ABSL_INTERNAL_H_
#define THREAD_FIBER_ABSL_INTERNAL_H_

#include <atomic>
#include <cstdint>

#include "absl/base/internal/cycleclock.h"
#include "absl/base/internal/scheduling_mode.h"
#include "absl/base/internal/spinlock.h"
#include "absl/base/internal/spinlock_wait.h"
#include "absl/synchronization/internal/kernel_timeout.h"

namespace thread {
namespace internal {

using SpinLock = absl::base_internal::SpinLock;
using SpinLockHolder = absl::base_internal::SpinLockHolder;
using KernelTimeout = absl::synchronization_internal::KernelTimeout;
constexpr absl::base_internal::SchedulingMode kScheduleCooperativeAndKernel =
    absl::base_internal::SCHEDULE_COOPERATIVE_AND_KERNEL;

// Wakes one (or, with `all`, every) thread sleeping on the spin-lock word `word`.
inline void SpinLockWake(std::atomic<uint32_t>* word, bool all) {
  absl::base_internal::SpinLockWake(word, all);
}

// How long a spinning thread should sleep on its `loop`-th wait, in nanoseconds.
inline int SpinLockSuggestedDelayNS(int loop) {
  return absl::base_internal::SpinLockSuggestedDelayNS(loop);
}

// The cycle counter: cheap, monotonic within a thread, not calibrated.
inline int64_t CycleClockNow() { return absl::base_internal::CycleClock::Now(); }
inline double CycleClockFrequency() { return absl::base_internal::CycleClock::Frequency(); }

}  // namespace internal
}  // namespace thread

#endif  // THREAD_FIBER_ABSL_INTERNAL_H_
