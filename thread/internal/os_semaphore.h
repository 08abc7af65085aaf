// The operating-system semaphore under threads and run-in-thread: a counting semaphore over a
// POSIX unnamed semaphore. Waits resume after signal interruptions, so a return from a wait is
// always a real signal or a time-out.
//
// Signal() is async-signal-safe, so signal handlers may wake a waiter. Errors are reported as
// error numbers (0 on success); the callers treat a failure to create one as fatal.
#ifndef THREAD_INTERNAL_OS_SEMAPHORE_H_
#define THREAD_INTERNAL_OS_SEMAPHORE_H_

#include <semaphore.h>

#include "absl/time/time.h"

namespace thread {
namespace internal {

struct OsSemaphore {
  sem_t sem;
};

// Creates `*semaphore` with count 0. Returns 0 or an error number.
int OsSemaphoreInit(OsSemaphore* semaphore);
// Destroys a semaphore no thread waits on. Returns 0 or an error number.
int OsSemaphoreDestroy(OsSemaphore* semaphore);
// Raises the count by one, waking one waiter. Returns 0 or an error number.
int OsSemaphoreSignal(OsSemaphore* semaphore);
// Waits until the count is positive and lowers it. Returns 0 or an error number.
int OsSemaphoreWait(OsSemaphore* semaphore);
// As OsSemaphoreWait, giving up at `deadline` (real time) with ETIMEDOUT.
int OsSemaphoreWaitUntil(OsSemaphore* semaphore, absl::Time deadline);

}  // namespace internal
}  // namespace thread

#endif  // THREAD_INTERNAL_OS_SEMAPHORE_H_
