// Cancellable scheduling: hands a `Closure` to an executor and returns a handle with which the
// closure can be taken back before it starts, or waited for while it runs.
//
//   thread::ExecutorHandle handle;
//   thread::AddCancellable(executor, absl::Seconds(10), closure, &handle);
//   ...
//   Closure* unrun = nullptr;
//   if (thread::Cancel(handle, absl::ZeroDuration(), &unrun)) delete unrun;  // will not run
//
// Handles are plain integers: bits 0 to 7 name one of 256 lock shards, the bits above a key in
// that shard; any value below 256 is the empty handle. A handle stays active from scheduling until
// the executor has run (or dropped) the closure's wrapper.
//
// Thread-safety: all functions may be called from any thread. Errors: cancelling with a handle
// that was never issued stops the process ("shard_key < shard->next_key").
#ifndef THREAD_CANCELLABLE_SCHEDULING_H_
#define THREAD_CANCELLABLE_SCHEDULING_H_

#include <cstdint>

#include "absl/time/time.h"
#include "thread/executor.h"
#include "util/functional/callback.h"

namespace thread {

using ExecutorHandle = uint64_t;

// Schedule `c` on `e` after `delay` or at `t` and write its handle to `*out`. A one-shot `c` is
// deleted if `e` drops it unrun (AddCancellable only).
void AddCancellable(Executor* e, absl::Duration delay, Closure* c, ExecutorHandle* out);
void AddCancellableAt(Executor* e, absl::Time t, Closure* c, ExecutorHandle* out);

// True when, afterwards, the closure will not run (again) through `handle`. A pending closure is
// handed back in `*out` (the caller then owns it); otherwise `*out` is null. For a running
// closure waits up to `wait` for it to finish and returns false if it is still running.
bool Cancel(ExecutorHandle handle, absl::Duration wait, Closure** out);

namespace internal {

// Whether the handle's closure is still pending or running.
bool IsActiveExecutorHandle(ExecutorHandle handle);

}  // namespace internal
}  // namespace thread

#endif  // THREAD_CANCELLABLE_SCHEDULING_H_
