// The functions the synchronisation library calls when a thread is about to wait, wake another
// thread, yield or sleep, and the static-initialisation and rescheduling hooks.
//
// A thread outside every scheduling domain (every thread of the translation library) sees plain
// behaviour: waits and posts go to its own per-thread waiter, yields call sched_yield and sleeps
// only count the thread as blocked. A thread that hosts a unit of a domain hands its hosting
// thread to the domain's next runnable unit instead of sitting idle.
//
// Debian's synchronisation library does not call these hooks; they are ordinary functions here,
// ready for a library built to call them. They never block on the library's own mutexes.
#ifndef BASE_SCHEDULING_HOOKS_H_
#define BASE_SCHEDULING_HOOKS_H_

#include "absl/time/time.h"
#include "base/scheduling/absl_sync_internal.h"

extern "C" {

// Sleeps for `duration`, resuming after interrupted sleeps with the time left.
void NUVIOx_AbslInternalSleepFor(absl::Duration duration);
// Constructs the waiter of `identity`.
void NUVIOx_AbslInternalPerThreadSemInit(absl::base_internal::ThreadIdentity* identity);
// Pokes the waiter of `identity`.
void NUVIOx_AbslInternalPerThreadSemPoke(absl::base_internal::ThreadIdentity* identity);
// Wakes the thread or unit of `identity`.
void NUVIOx_AbslInternalPerThreadSemPost(absl::base_internal::ThreadIdentity* identity);
// Waits on the calling thread's semaphore; true when woken, false on timeout.
bool NUVIOx_AbslInternalPerThreadSemWait(absl::synchronization_internal::KernelTimeout timeout);
// Yields while spinning on a mutex.
void NUVIOx_AbslInternalMutexYield();

// Around the one-time initialisation of a function-local static.
void __vorpex_cxa_guard_acquire_begin();
void __vorpex_cxa_guard_acquire_end();
void __vorpex_cxa_guard_release_end();

// Returns whether rescheduling was disabled (the thread has an identity); pass it back.
bool __vorpex_disable_rescheduling();
void __vorpex_enable_rescheduling(bool disabled);

}  // extern "C"

namespace base {
namespace scheduling {

// Potentially blocking regions: while one is open on a thread that hosts a unit, the unit's
// domain lets another hosting thread take over.
void StartPotentiallyBlockingRegion();
void FinishPotentiallyBlockingRegion();

}  // namespace scheduling
}  // namespace base

#endif  // BASE_SCHEDULING_HOOKS_H_
