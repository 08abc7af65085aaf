// The pieces of the synchronisation library's internals that the scheduling hooks use, named
// once here so that a newer Abseil changes only this file: the per-thread identity, its waiter,
// the blocked-thread counter and the kernel timeout.
#ifndef BASE_SCHEDULING_ABSL_SYNC_INTERNAL_H_
#define BASE_SCHEDULING_ABSL_SYNC_INTERNAL_H_

#include <atomic>

#include "absl/base/internal/thread_identity.h"
#include "absl/synchronization/internal/create_thread_identity.h"
#include "absl/synchronization/internal/kernel_timeout.h"
#include "absl/synchronization/internal/per_thread_sem.h"
#include "absl/synchronization/internal/waiter.h"

namespace base {
namespace scheduling {

using ThreadIdentity = absl::base_internal::ThreadIdentity;
using KernelTimeout = absl::synchronization_internal::KernelTimeout;
using Waiter = absl::synchronization_internal::Waiter;

// The calling thread's identity, or null when the library has not made one.
inline ThreadIdentity* CurrentThreadIdentityIfPresent() {
  return absl::base_internal::CurrentThreadIdentityIfPresent();
}

// The calling thread's identity, made on first use.
inline ThreadIdentity* GetOrCreateCurrentThreadIdentity() {
  return absl::synchronization_internal::GetOrCreateCurrentThreadIdentity();
}

inline Waiter* WaiterOf(ThreadIdentity* identity) { return Waiter::GetWaiter(identity); }

// The counter of blocked threads the calling thread reports to, or null.
inline std::atomic<int>* ThreadBlockedCounter() {
  return absl::synchronization_internal::PerThreadSem::GetThreadBlockedCounter();
}

}  // namespace scheduling
}  // namespace base

#endif  // BASE_SCHEDULING_ABSL_SYNC_INTERNAL_H_
