// Cancellation as seen from inside a fiber (thread/fiber/fiber.h): whether the current fiber was
// cancelled, and a select case that completes when it is. Kept apart from the fiber class so that
// channels (thread/fiber/channel.h) can offer cancellable writes without depending on it.
//
//   while (!thread::Cancelled()) DoSomeWork();
//   thread::Select({thread::OnCancel(), done.AsCase()});
//
// Thread-safety: both may be called from any thread.
#ifndef THREAD_FIBER_FIBER_CANCELLATION_H_
#define THREAD_FIBER_FIBER_CANCELLATION_H_

#include "thread/fiber/select.h"

namespace thread {

// Whether the calling thread's current fiber has been cancelled; false on a thread without a
// current fiber. Never makes a fiber.
bool Cancelled();

// A select case that completes once the current fiber is cancelled. A thread without a current
// fiber gets a new dynamic one (Fiber::Current()), which nothing cancels.
Case OnCancel();

}  // namespace thread

#endif  // THREAD_FIBER_FIBER_CANCELLATION_H_
