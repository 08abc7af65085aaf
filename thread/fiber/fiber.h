// `thread::Fiber`: a unit of work with a one-shot body, a place in a tree of fibers, a cancel
// event, an inherited deadline and the execution context (base/context.h) its body runs under.
//
//   thread::Fiber child(thread::NormalFiberType(), [] { CopyShard(); }, thread::FiberOptions());
//   ...
//   child.Join();   // waits for the body and for every fiber the body made
//
// A fiber made with a body starts at once (an async one when `AsyncStart` is called) and runs on
// a thread of the process-wide preemptive fiber thread pool
// (thread/fiber/internal/fiber_thread_pool.h); with fibers_use_cooperative_scheduling set it runs
// instead as a schedulable of its tree's scheduler, in the default scheduling domain unless its
// root names another (thread/fiber/init_domain.h). Its parent is the fiber current
// where it was made (`Fiber::Current()`, which gives a thread without one a dynamic fiber), and
// the parent must join it before destroying it. Detached kinds (bundle fibers, async fibers,
// bundle proxies, detached roots) join and delete themselves once they and their children are
// done. Most code uses the kinds through bundles and scopes (thread/fiber/bundle.h).
//
// Cancellation spreads down: `Cancel()` notifies the fiber's subtree, children before parents;
// a child made under a cancelled parent is born cancelled. A fiber's deadline is the earlier of
// its parent's and the deadline of the context it was made under; a fiber whose own deadline is
// earlier than the inherited one cancels itself (and so its subtree) when it passes, and one made
// under a context whose deadline is the infinite past is cancelled at once. Code inside a fiber
// asks `thread::Cancelled()` or waits on `thread::OnCancel()` (thread/fiber/fiber_cancellation.h).
//
// Errors (the process stops): a fiber joining itself ("Fiber trying to join itself!"), a join by
// a fiber other than the parent ("Join() called from non-parent fiber"), a child added to a
// fiber that is not running, destroying a fiber that was not joined ("attempting to destroy an
// unjoined Fiber.  (Did you forget to Join() on a child?)").
//
// Thread-safety: `Cancel` and the cases may be used from any thread; `Join` only by the parent.
// Lock order: a parent's mutex before a child's; the events' own locks come after both.
#ifndef THREAD_FIBER_FIBER_H_
#define THREAD_FIBER_FIBER_H_

#include <cstdint>
#include <memory>

#include "absl/functional/any_invocable.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"
#include "base/context.h"
#include "base/scheduling/domain.h"
#include "thread/fiber/fiber_cancellation.h"
#include "thread/fiber/fiber_options.h"
#include "thread/fiber/fiber_type.pb.h"
#include "thread/fiber/select.h"
#include "thread/internal/per_domain_counters.h"
#include "thread/timedcall.h"

namespace thread {

class Bundle;
class BundleProxy;
class DistinctFiberScope;
class Fiber;

namespace internal {
class FiberHelpers;
// A hook run by every `Cancelled()` call; it does nothing in this system.
void CheckActiveCancellationColor();
absl::AnyInvocable<void() &&> InternalChildFiberScoped(absl::AnyInvocable<void() &&> body);
}  // namespace internal

// Tags that choose a fiber kind at construction.
struct NormalFiberType {};
struct DynamicFiberType {};
struct RootFiberType {};
struct BundleRootFiberType {};
struct BundleFiberType {};
struct BundleProxyFiberType {};
struct AsyncFiberType {};

// How a root fiber is made. `concurrency`, `max_concurrency` and the schedulers matter only
// under cooperative scheduling.
struct TreeOptions {
  TreeOptions() : context(base::Context::kEmpty) {}

  FiberOptions fiber_options;
  int concurrency = 0;
  int max_concurrency = 0;
  base::scheduling::Scheduler* parent_scheduler = nullptr;
  base::scheduling::Scheduler* scheduler = nullptr;
  // The context the root's body runs under.
  base::Context context;
  // Keep `context` as given instead of adjusting it for a new tree.
  bool keep_context = false;
  // Arm no timer for the context's deadline.
  bool no_deadline_timer = false;
};

// Adjusts the context of a new tree's root; leaves it as it is in this system.
void AdjustDefaultTreeContext(base::Context* context, Fiber* root);

// The calling thread's current-fiber cell, made (empty) on first use. At thread exit a dynamic
// fiber left in it is destroyed.
Fiber** GetPerThreadFiberPtr();

class Fiber {
 public:
  enum State : uint8_t { CREATED = 0, RUNNING = 1, FINISHED = 2, JOINED = 3 };

  // A normal fiber, child of the current fiber, running `body` under the calling thread's
  // context. `scheduler_factory` chooses the tree scheduler under cooperative scheduling.
  Fiber(const FiberOptions& options,
        absl::AnyInvocable<base::scheduling::Scheduler*(base::scheduling::Scheduler*)>
            scheduler_factory,
        absl::AnyInvocable<void() &&> body);
  Fiber(NormalFiberType, absl::AnyInvocable<void() &&> body, FiberOptions options);
  // A fiber for code already running on this thread: no parent, no body, running.
  Fiber(DynamicFiberType, const FiberOptions& options);
  // The root of a new tree, running `body` under `tree_options.context`.
  Fiber(RootFiberType, const TreeOptions& tree_options, absl::AnyInvocable<void() &&> body,
        bool detached);
  // A bundle's anchor: child of the current fiber, no body, running.
  Fiber(BundleRootFiberType, const FiberOptions& options);
  // A detached child of `parent` running `body`.
  Fiber(BundleFiberType, Fiber* parent, absl::AnyInvocable<void() &&> body,
        const FiberOptions& options);
  // A detached child of `parent` without body, through which others add fibers to a bundle.
  Fiber(BundleProxyFiberType, Fiber* parent, const FiberOptions& options);
  // A detached child of `parent` that runs `body` once `AsyncStart` is called.
  Fiber(AsyncFiberType, Fiber* parent, absl::AnyInvocable<void() &&> body,
        const FiberOptions& options);
  Fiber(const Fiber&) = delete;
  Fiber& operator=(const Fiber&) = delete;
  // A dynamic fiber first finishes and waits for its children. Any other fiber must have been
  // joined.
  ~Fiber();

  // The calling thread's current fiber; a thread without one gets a new dynamic fiber.
  static Fiber* Current();
  // Whether the calling thread has a current fiber. Never makes one.
  static bool IsFiber();

  // Waits until the fiber and all its descendants are done, then marks it joined (a detached
  // fiber then deletes itself). Only the parent may join a fiber that has one.
  void Join();
  // Cancels the fiber and its subtree, children first. Cancelling again does nothing.
  void Cancel();
  // A select case that completes once the fiber is finished and has no children left.
  Case OnJoinable() const;
  // Starts an async fiber.
  void AsyncStart();

  // The entry point handed to hosting threads: runs the body of the `Fiber*` given.
  static void InvokeFiberBody(void* fiber);

 private:
  friend class Bundle;
  friend class BundleProxy;
  friend class DistinctFiberScope;
  friend class FiberTestPeer;
  friend class internal::FiberHelpers;
  friend bool Cancelled();
  friend Case OnCancel();
  friend absl::AnyInvocable<void() &&> internal::InternalChildFiberScoped(
      absl::AnyInvocable<void() &&> body);

  using Counter = internal::PerDomainCounters::FiberTypeCounters internal::PerDomainCounters::*;

  // The construction steps every kind shares.
  Fiber(fiber::FiberType type, bool detached, Fiber* parent, absl::AnyInvocable<void() &&> body,
        base::Context context, const FiberOptions& options);

  // Under cooperative scheduling: the scheduler `tree_options` names (one count taken), else a
  // new orphaned LIFO child of its parent scheduler or of the default domain's root. Otherwise
  // none.
  void SetTreeSchedulerFromOptions(const TreeOptions& tree_options);
  // Links the fiber under its parent and takes its deadline; arms the deadline timer when `arm`.
  void Init(bool arm);
  // Runs the body: as a schedulable of the tree scheduler's domain under cooperative
  // scheduling, else on a thread of the preemptive pool.
  void Start();
  // The body as its hosting thread runs it.
  void Body();
  // Marks the end of the body (or of an anchor's use); notifies joinable when no child is left.
  void MarkFinished();
  // Marks the fiber joined and unlinks it from its parent.
  void MarkJoined();
  // Waits for joinable, marks joined and deletes a detached fiber that is not dynamic.
  void InternalJoin();
  void HandleDeadlineExpiry();

  // Requires `mu_`. Appends `child` to the child list.
  void AddChild(Fiber* child) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  // Requires `mu_`. Unlinks `child` from the child list.
  void RemoveChild(Fiber* child) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  // Requires `mu_`. Cancels this fiber alone when it is not cancelled yet.
  void CancelSelfLocked() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  // Requires `mu_`. Notifies joinable and drops the trace part of the context.
  void BecomeJoinableLocked() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);

  // The counters of the fiber's domain; empty outside cooperative scheduling.
  std::shared_ptr<internal::PerDomainCounters> MyPerDomainCounters();
  void Count(Counter counter, int64_t delta);

  std::shared_ptr<internal::PerDomainCounters> counters_;
  absl::Mutex mu_;
  const int32_t type_;
  const bool detached_;
  bool deadline_timer_armed_ ABSL_GUARDED_BY(mu_) = false;
  uint8_t state_ ABSL_GUARDED_BY(mu_) = CREATED;
  Fiber* const parent_;
  // The children form a circular doubly linked list entered at `first_child_`; the links of a
  // fiber belong to its parent's mutex.
  Fiber* first_child_ ABSL_GUARDED_BY(mu_) = nullptr;
  Fiber* next_sibling_ = nullptr;
  Fiber* prev_sibling_ = nullptr;
  PermanentEvent cancelled_;
  mutable PermanentEvent joinable_;
  absl::AnyInvocable<void() &&> body_;
  base::scheduling::Scheduler* tree_scheduler_ = nullptr;
  base::Context context_;
  FiberOptions options_;
  absl::Time deadline_ ABSL_GUARDED_BY(mu_) = absl::UnixEpoch();
  TimedCall deadline_timer_;
};

namespace internal {

// Access to fiber internals for the scheduling layer.
class FiberHelpers {
 public:
  // The fiber a schedulable carries, or null when it carries none.
  static Fiber* FiberFromSchedulable(const base::scheduling::Schedulable* schedulable);
  static bool IsFiberDetached(const Fiber* fiber) { return fiber->detached_; }
  static fiber::FiberType GetFiberType(const Fiber* fiber) {
    return static_cast<fiber::FiberType>(fiber->type_);
  }
  // The domain of the fiber's tree scheduler; null without one.
  static base::scheduling::Domain* GetFiberDomain(const Fiber* fiber);
  static const FiberOptions& GetFiberOptions(const Fiber* fiber) { return fiber->options_; }
  // Destroys the fiber `fiber` (a `Fiber*`); with null, the dynamic fiber in the calling
  // thread's cell, if any, after clearing the cell.
  static void ReleaseDynamicallyCreatedFiber(void* fiber);
};

}  // namespace internal
}  // namespace thread

#endif  // THREAD_FIBER_FIBER_H_
