// `thread::AddAfterHelper`: delayed and timed scheduling for an executor that has no timer of its
// own (a thread pool). Each callable stays registered until it is due; a timer executor says
// when; then the helper hands it to an add-function (for a pool: put it into the pool's queue).
//
//   AddAfterHelper helper(nullptr, [pool](thread::Executor::Function f) {
//     pool->ForcePut(std::move(f));
//   });
//   helper.ScheduleAddAfter(absl::Seconds(5), closure);
//   ...
//   helper.ShutdownAndRunPendingImmediately();   // every pending callable reaches `add` now
//
// After shutdown (explicit or by the destructor) the helper refuses new work silently: a one-shot
// closure is deleted unrun and a callable is dropped.
//
// Thread-safety: every operation may be called from any thread. The add-function is always called
// without the helper's lock held, so it may block.
#ifndef THREAD_ADD_AFTER_HELPER_H_
#define THREAD_ADD_AFTER_HELPER_H_

#include <cstdint>

#include "absl/container/flat_hash_map.h"
#include "absl/functional/any_invocable.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"
#include "thread/executor.h"
#include "util/callback/cancellable_closure.h"
#include "util/functional/callback.h"

namespace thread {

class AddAfterHelper {
 public:
  using AddFunction = absl::AnyInvocable<void(Executor::Function)>;

  // `executor` (not owned; null selects the timed-call executor) times the work; `add` receives
  // each callable when it is due.
  AddAfterHelper(Executor* executor, AddFunction add);
  AddAfterHelper(const AddAfterHelper&) = delete;
  AddAfterHelper& operator=(const AddAfterHelper&) = delete;
  // Shuts down (handing every pending callable to `add` at once) unless that already happened.
  ~AddAfterHelper();

  // Hands `c` to `add` after `delay`. A one-shot `c` is owned from now on; a repeatable one is
  // not.
  void ScheduleAddAfter(absl::Duration delay, Closure* c);
  // Hands `f` to `add` at `t`.
  void ScheduleAddAfterAt(absl::Time t, Executor::Function f);

  // Refuses new work and hands every pending callable to `add` before returning (running it here
  // when it has not started; waiting for it when the timer runs it now).
  void ShutdownAndRunPendingImmediately();
  bool IsShuttingDown();

 private:
  // Registers `f`; null when shutting down.
  util::callback::CancellableClosure* AddTaskForCompletion(Executor::Function f);
  void CompleteAndRemoveFromMap(int64_t sequence, Executor::Function f);

  absl::Mutex mu_;
  Executor* executor_;
  AddFunction add_;
  int64_t last_sequence_ ABSL_GUARDED_BY(mu_) = 0;
  bool shutting_down_ ABSL_GUARDED_BY(mu_) = false;
  absl::flat_hash_map<int64_t, util::callback::CancellableClosure*> pending_ ABSL_GUARDED_BY(mu_);
};

}  // namespace thread

#endif  // THREAD_ADD_AFTER_HELPER_H_
