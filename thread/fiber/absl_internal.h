// The pieces of Abseil's internals that the fiber library's locks use, named once here so that a
// newer Abseil changes only this file: the cooperative spin lock and the spin-lock wake-up and
// delay suggestion.
#ifndef THREAD_FIBER_ABSL_INTERNAL_H_
#define THREAD_FIBER_ABSL_INTERNAL_H_

#include <atomic>
#include <cstdint>

#include "absl/base/internal/scheduling_mode.h"
#include "absl/base/internal/spinlock.h"
#include "absl/base/internal/spinlock_wait.h"

namespace thread {
namespace internal {

using SpinLock = absl::base_internal::SpinLock;
using SpinLockHolder = absl::base_internal::SpinLockHolder;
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

}  // namespace internal
}  // namespace thread

#endif  // THREAD_FIBER_ABSL_INTERNAL_H_
