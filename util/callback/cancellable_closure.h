// `util::callback::CancellableClosure`: a one-shot closure around another closure that either runs
// it once or is cancelled before it runs, shared by the code that will run it and an owner who may
// cancel it and wait for the outcome.
//
//   CancellableClosure* wrapper = CancellableClosure::New(closure);  // two references
//   executor->Add(wrapper);            // the runner's reference: Run() drops it
//   ...
//   Closure* unrun = nullptr;
//   if (wrapper->Cancel(&unrun) == 1) delete unrun;   // cancelled before it ran
//   wrapper->Unref();                   // the owner's reference
//
// The wrapper carries the wrapped closure's execution context. It is deleted when both references
// are gone; dropping more references than were taken stops the process. Thread-safe: every state
// change happens under the wrapper's mutex, and the wrapped closure runs without it.
#ifndef UTIL_CALLBACK_CANCELLABLE_CLOSURE_H_
#define UTIL_CALLBACK_CANCELLABLE_CLOSURE_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "util/functional/callback.h"

namespace util {
namespace callback {

// States of a wrapper: 0 pending, 1 cancelled, 2 running, 3 done. True for 1 and 3.
bool IsComplete(int* state);

class CancellableClosure : public Closure {
 public:
  // A wrapper around `closure` (owned until it runs or Cancel hands it back), built under the
  // closure's own context so that it carries that context. Starts with two references.
  static CancellableClosure* New(Closure* closure);

  bool IsRepeatable() const override { return false; }
  void CheckIsRepeatable() const override;

  // Runs the wrapped closure unless it was cancelled or already ran, then drops the runner's
  // reference.
  void Run() override;

  // Cancels a pending closure: 1 and `*out` receives the closure (the caller owns it); otherwise
  // `*out` is null and the result says why nothing was cancelled: 0 running, 2 already cancelled,
  // 3 done. Drops no reference.
  int Cancel(Closure** out);

  // With `run_if_not_started` and a pending closure, runs it here and returns true. Otherwise
  // waits until the closure was cancelled or has run, at most until `deadline_ms` milliseconds
  // after the Unix epoch (INT64_MAX waits for ever); returns whether that happened.
  bool WaitUntil(int64_t deadline_ms, bool run_if_not_started);

  void Ref();
  void Unref();

 private:
  enum State { kPending = 0, kCancelled = 1, kRunning = 2, kDone = 3 };

  explicit CancellableClosure(Closure* closure) : closure_(closure) {}
  ~CancellableClosure() override;

  // Runs a pending closure with the mutex released; the state is done afterwards.
  void RunInternal(std::unique_lock<std::mutex>& lock);
  void UnrefAndUnlock(std::unique_lock<std::mutex>& lock);

  std::mutex mu_;
  std::condition_variable completed_;
  int32_t refcount_ = 2;
  int32_t state_ = kPending;
  Closure* closure_;
};

}  // namespace callback
}  // namespace util

#endif  // UTIL_CALLBACK_CANCELLABLE_CLOSURE_H_
