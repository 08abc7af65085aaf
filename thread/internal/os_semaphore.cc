/*
 * Wraps a POSIX unnamed semaphore that is shared only among threads of one process (pshared 0).
 * Failures are returned as the errno value, and waits that a signal interrupts are retried.
 */
#include "thread/internal/os_semaphore.h"

#include <errno.h>
#include <semaphore.h>
#include <time.h>

#include "absl/time/time.h"

namespace thread {
namespace internal {

int OsSemaphoreInit(OsSemaphore* semaphore) {
  return sem_init(&semaphore->sem, 0, 0) == 0 ? 0 : errno;
}

int OsSemaphoreDestroy(OsSemaphore* semaphore) {
  return sem_destroy(&semaphore->sem) == 0 ? 0 : errno;
}

int OsSemaphoreSignal(OsSemaphore* semaphore) {
  // errno is saved and restored so that a signal handler calling this leaves the interrupted
  // code's errno unchanged.
  const int saved_errno = errno;
  const int result = sem_post(&semaphore->sem) == 0 ? 0 : errno;
  errno = saved_errno;
  return result;
}

int OsSemaphoreWait(OsSemaphore* semaphore) {
  while (sem_wait(&semaphore->sem) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int OsSemaphoreWaitUntil(OsSemaphore* semaphore, absl::Time deadline) {
  // An infinite deadline goes to the untimed wait instead of being converted to a timespec.
  if (deadline == absl::InfiniteFuture()) return OsSemaphoreWait(semaphore);
  const struct timespec until = absl::ToTimespec(deadline);
  // sem_timedwait takes an absolute real-time deadline, so retrying after EINTR with the same
  // value does not stretch the wait.
  while (sem_timedwait(&semaphore->sem, &until) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace internal
}  // namespace thread
