/*
 * Each scheduled callable is wrapped in a `CompletionClosure`, then in a cancellable closure
 * stored in `pending_` under a fresh sequence number, and only that cancellable closure goes to
 * the timer executor. When it runs, `CompleteAndRemoveFromMap` passes the callable to `add_` and
 * drops the map entry. Shutdown sets `shutting_down_`, takes the whole map and forces every
 * remaining entry through that same completion path at once. Whichever of completion or shutdown
 * removes an entry from the map calls `Unref` on it.
 */
#include "thread/add_after_helper.h"

#include <cstdint>
#include <limits>
#include <utility>

#include "absl/log/log.h"
#include "util/functional/callback_functors.h"

namespace thread {
namespace {

// Completes one registration when the timer executor runs it.
class CompletionClosure : public Closure {
 public:
  CompletionClosure(absl::AnyInvocable<void(Executor::Function)> complete, Executor::Function f)
      : complete_(std::move(complete)), f_(std::move(f)) {}

  void Run() override {
    // Moves both members out before `delete this`; nothing may touch the object after that line.
    std::move(complete_)(std::move(f_));
    delete this;
  }

 private:
  absl::AnyInvocable<void(Executor::Function)> complete_;
  Executor::Function f_;
};

// The timer only sees this wrapper, so shutdown can run or wait on the same cancellable closure
// the timer holds.
Executor::Function RunCancellable(util::callback::CancellableClosure* cancellable) {
  return [cancellable] { cancellable->Run(); };
}

}  // namespace

AddAfterHelper::AddAfterHelper(Executor* executor, AddFunction add)
    : executor_(executor != nullptr ? executor : SingletonTimedCallExecutor()),
      add_(std::move(add)) {}

AddAfterHelper::~AddAfterHelper() {
  if (!IsShuttingDown()) ShutdownAndRunPendingImmediately();
  absl::MutexLock lock(&mu_);
  if (!pending_.empty()) {
    LOG(ERROR) << "Something got through" << " AddAfterHelper::ScheduleAddAfter()"
               << " after executor shut down.";
  }
}

void AddAfterHelper::ScheduleAddAfter(absl::Duration delay, Closure* c) {
  Executor::Function f;
  // A repeatable closure is wrapped without ownership; a one-shot one is wrapped owning, so
  // destroying `f` unrun deletes it.
  if (c->IsRepeatable()) {
    f = util::functional::internal::CallbackFunctorImpl<Closure>(c);
  } else {
    f = util::functional::internal::OwningCallbackFunctorImpl<Closure>(c);
  }
  util::callback::CancellableClosure* cancellable = AddTaskForCompletion(std::move(f));
  // Null means shutdown; `f` was already destroyed inside `AddTaskForCompletion`, which deletes a
  // one-shot closure unrun.
  if (cancellable == nullptr) return;
  executor_->ScheduleAfterForMigration(delay, RunCancellable(cancellable));
}

void AddAfterHelper::ScheduleAddAfterAt(absl::Time t, Executor::Function f) {
  util::callback::CancellableClosure* cancellable = AddTaskForCompletion(std::move(f));
  if (cancellable == nullptr) return;
  executor_->ScheduleAt(t, RunCancellable(cancellable));
}

util::callback::CancellableClosure* AddAfterHelper::AddTaskForCompletion(Executor::Function f) {
  absl::MutexLock lock(&mu_);
  if (shutting_down_) return nullptr;
  // Pre-increment from 0, so the first registration gets 1.
  const int64_t sequence = ++last_sequence_;
  auto* completion = new CompletionClosure(
      [this, sequence](Executor::Function due) { CompleteAndRemoveFromMap(sequence, std::move(due)); },
      std::move(f));
  util::callback::CancellableClosure* cancellable =
      util::callback::CancellableClosure::New(completion);
  auto [it, inserted] = pending_.insert({sequence, cancellable});
  // A clash overwrites the entry, so the older cancellable closure is no longer tracked and
  // shutdown will not reach it.
  if (!inserted) {
    LOG(ERROR) << "Sequence number re-used. AddAfterHelper may"
               << " crash if it's deleted too soon after this.";
    it->second = cancellable;
  }
  return cancellable;
}

void AddAfterHelper::CompleteAndRemoveFromMap(int64_t sequence, Executor::Function f) {
  // Called without the lock, so `add_` may block. The callable is delivered even when shutdown has
  // already swapped the entry out; then the lookup misses and shutdown does the `Unref`.
  add_(std::move(f));
  util::callback::CancellableClosure* registered = nullptr;
  {
    absl::MutexLock lock(&mu_);
    auto it = pending_.find(sequence);
    if (it == pending_.end()) return;
    registered = it->second;
    pending_.erase(it);
  }
  registered->Unref();
}

void AddAfterHelper::ShutdownAndRunPendingImmediately() {
  absl::flat_hash_map<int64_t, util::callback::CancellableClosure*> pending;
  {
    absl::MutexLock lock(&mu_);
    shutting_down_ = true;
    pending.swap(pending_);
  }
  for (auto& [sequence, cancellable] : pending) {
    // Runs the closure here if the timer has not started it, otherwise waits for it; either way
    // its completion reaches `add_`.
    cancellable->WaitUntil(std::numeric_limits<int64_t>::max(), /*run_if_not_started=*/true);
    cancellable->Unref();
  }
}

bool AddAfterHelper::IsShuttingDown() {
  absl::MutexLock lock(&mu_);
  return shutting_down_;
}

}  // namespace thread
