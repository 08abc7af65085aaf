/*
 * Implements the shared one-shot wrapper: a state under mu_ moves from pending to running and then
 * done, or from pending to cancelled, and completed_ wakes waiters when it ends. Run, Cancel and
 * WaitUntil all lock mu_. The wrapped closure is taken out of closure_ before it runs, so it runs
 * at most once through RunInternal, and Cancel hands back only a closure that never started. A
 * reference count starting at two decides when the wrapper deletes itself.
 */
#include "util/callback/cancellable_closure.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <mutex>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "base/context.h"

namespace util {
namespace callback {

// Takes the raw state value; cancelled and done end a wait, while pending and running do not.
bool IsComplete(int* state) { return *state == 1 || *state == 3; }

CancellableClosure* CancellableClosure::New(Closure* closure) {
  CHECK(closure != nullptr);
  // The wrapper is constructed inside a scope of the wrapped closure's context.
  base::WithContext scope(*ContextOf(closure));
  return new CancellableClosure(closure);
}

CancellableClosure::~CancellableClosure() { delete closure_; }

void CancellableClosure::CheckIsRepeatable() const {
  LOG(FATAL) << "CancellableClosure is not repeatable";
}

void CancellableClosure::Run() {
  std::unique_lock<std::mutex> lock(mu_);
  RunInternal(lock);
  // Drops the runner's reference; this may delete the wrapper, so no member may be touched
  // afterwards.
  UnrefAndUnlock(lock);
}

void CancellableClosure::RunInternal(std::unique_lock<std::mutex>& lock) {
  if (state_ == kPending) {
    Closure* closure = closure_;
    closure_ = nullptr;
    // Marking running and clearing closure_ before unlocking makes a concurrent Cancel return 0
    // and makes a second RunInternal skip the call.
    state_ = kRunning;
    // The closure runs without mu_, so it can call Cancel or Ref on this wrapper without
    // deadlocking on the non-recursive mutex.
    lock.unlock();
    closure->Run();
    lock.lock();
  }
  state_ = kDone;
  // Wakes every WaitUntil caller, whose predicate now sees done.
  completed_.notify_all();
}

int CancellableClosure::Cancel(Closure** out) {
  std::lock_guard<std::mutex> lock(mu_);
  *out = nullptr;
  switch (state_) {
    case kPending:
      state_ = kCancelled;
      *out = closure_;
      closure_ = nullptr;
      // Cancellation also ends a wait, so waiters are woken.
      completed_.notify_all();
      return 1;
    case kRunning:
      return 0;
    case kCancelled:
      return 2;
    default:
      return 3;
  }
}

bool CancellableClosure::WaitUntil(int64_t deadline_ms, bool run_if_not_started) {
  std::unique_lock<std::mutex> lock(mu_);
  CHECK(this->refcount_ > 0) << "Call to CancellableClosure::WaitUntil with reference count==0";
  // Runs the pending closure on the calling thread, so the runner's later Run finds it no longer
  // pending. No reference is dropped here.
  if (run_if_not_started && state_ == kPending) {
    RunInternal(lock);
    return true;
  }
  auto complete = [this] { return IsComplete(&state_); };
  // INT64_MAX means no deadline: wait on the predicate until it holds.
  if (deadline_ms == std::numeric_limits<int64_t>::max()) {
    completed_.wait(lock, complete);
    return true;
  }
  // Beyond about the year 2255 the clock's nanosecond count would overflow.
  constexpr int64_t kLatestDeadlineMs = 9'000'000'000'000;
  const std::chrono::system_clock::time_point deadline{
      std::chrono::milliseconds(std::min(deadline_ms, kLatestDeadlineMs))};
  // wait_until returns the predicate's value, so a timeout while the closure is still pending or
  // running returns false.
  return completed_.wait_until(lock, deadline, complete);
}

void CancellableClosure::Ref() {
  std::lock_guard<std::mutex> lock(mu_);
  ++refcount_;
}

void CancellableClosure::Unref() {
  std::unique_lock<std::mutex> lock(mu_);
  UnrefAndUnlock(lock);
}

void CancellableClosure::UnrefAndUnlock(std::unique_lock<std::mutex>& lock) {
  --refcount_;
  CHECK(this->refcount_ >= 0);
  const bool last = refcount_ == 0;
  lock.unlock();
  // The lock is released before delete because deleting the wrapper destroys the mutex it holds.
  if (last) delete this;
}

}  // namespace callback
}  // namespace util
