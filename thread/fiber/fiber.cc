/*
 * Implements the fiber tree: each fiber links to its parent, keeps its children in a circular
 * sibling list guarded by its own mutex, and moves through CREATED, RUNNING, FINISHED and JOINED.
 * Most constructors run Init, which links the fiber to its parent and inherits cancellation and
 * deadline, then Start, which posts a schedulable under cooperative scheduling or hands Body to a
 * preemptive pool thread. Fibers without a body mark themselves RUNNING instead, and an async
 * fiber waits for AsyncStart. A fiber becomes joinable only when it has finished and all its
 * children are joined; MarkJoined then unlinks it and may make the parent joinable. Detached
 * fibers join and delete themselves, and Cancel walks the whole subtree.
 */
#include "thread/fiber/fiber.h"

#include <algorithm>
#include <utility>

#include "absl/base/internal/raw_logging.h"
#include "absl/flags/flag.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "base/per_thread.h"
#include "base/scheduling/downcalls.h"
#include "base/scheduling/thread_state.h"
#include "base/sysinfo.h"
#include "base/trace_context.h"
#include "base/vorpex_initializer.h"
#include "thread/fiber/init_domain.h"
#include "thread/fiber/internal/fiber_thread_pool.h"
#include "thread/fiber/ordered_scheduler.h"
#include "thread/fiber_name.h"
#include "thread/thread.h"

namespace thread {
namespace {

using base::scheduling::Scheduler;

// Read on each call, so a changed flag affects only fibers made after the change.
bool Cooperative() { return FLAGS_fibers_use_cooperative_scheduling; }

// The current-fiber cell. A dynamic fiber left in it is destroyed at thread exit.
struct FiberCell {
  FiberCell() = default;
  FiberCell(const FiberCell&) = delete;
  FiberCell& operator=(const FiberCell&) = delete;
  // Deletes whatever fiber is still in the cell when the cell is destroyed; the exit handler at
  // the end clears the cell for threads whose fiber is not theirs to delete.
  ~FiberCell() { internal::FiberHelpers::ReleaseDynamicallyCreatedFiber(fiber); }

  Fiber* fiber = nullptr;
};

PER_THREAD_VARIABLE(FiberCell, current_fiber_cell);

// The current fiber without making the cell or a fiber.
Fiber* CurrentFiberNoAlloc() {
  // pointer_no_alloc returns null for a thread that never made the cell. IsFiber and Cancelled use
  // this so they never create a dynamic fiber the way Current does.
  FiberCell* cell = ThreadLocal_current_fiber_cell::pointer_no_alloc();
  return cell == nullptr ? nullptr : cell->fiber;
}

}  // namespace

void AdjustDefaultTreeContext(base::Context* /*context*/, Fiber* /*root*/) {}

// pointer() creates the cell on first use.
Fiber** GetPerThreadFiberPtr() { return &ThreadLocal_current_fiber_cell::pointer()->fiber; }

// Common construction.

Fiber::Fiber(fiber::FiberType type, bool detached, Fiber* parent,
             absl::AnyInvocable<void() &&> body, base::Context context,
             const FiberOptions& options)
    : type_(type),
      detached_(detached),
      parent_(parent),
      body_(std::move(body)),
      context_(std::move(context)),
      options_(options) {}

// The parent is Current(), which creates a dynamic fiber when the calling thread has none.
Fiber::Fiber(const FiberOptions& options,
             absl::AnyInvocable<Scheduler*(Scheduler*)> scheduler_factory,
             absl::AnyInvocable<void() &&> body)
    : Fiber(fiber::FIBER_TYPE_NORMAL, /*detached=*/false, Current(), std::move(body),
            base::Context(base::Context::kThread), options) {
  // The fiber's own count on a scheduler the factory made, held until it has been started; the
  // schedulable holds one of its own from then on.
  Scheduler* own_scheduler = nullptr;
  if (Cooperative()) {
    // If the factory returns null, tree_scheduler_ stays null and Init then takes the parent's
    // scheduler.
    own_scheduler = std::move(scheduler_factory)(parent_->tree_scheduler_);
    tree_scheduler_ = own_scheduler;
    if (own_scheduler != nullptr) {
      // Ref comes before Orphan, the same order SetTreeSchedulerFromOptions uses.
      own_scheduler->Ref();
      own_scheduler->Orphan();
    }
  }
  Init(/*arm=*/true);
  Start();
  if (own_scheduler != nullptr) own_scheduler->Unref();
}

Fiber::Fiber(NormalFiberType, absl::AnyInvocable<void() &&> body, FiberOptions options)
    : Fiber(fiber::FIBER_TYPE_NORMAL, /*detached=*/false, Current(), std::move(body),
            base::Context(base::Context::kThread), options) {
  Init(/*arm=*/true);
  Start();
}

// Stands for a thread that is not running a fiber body. It has no body and is never started, and
// it is RUNNING at once because AddChild accepts children only from a running parent.
Fiber::Fiber(DynamicFiberType, const FiberOptions& options)
    : Fiber(fiber::FIBER_TYPE_DYNAMIC, /*detached=*/true, nullptr, nullptr,
            base::Context(base::Context::kEmpty), options) {
  SetTreeSchedulerFromOptions(TreeOptions());
  Init(/*arm=*/true);
  absl::MutexLock hold(&mu_);
  state_ = RUNNING;
}

Fiber::Fiber(RootFiberType, const TreeOptions& tree_options, absl::AnyInvocable<void() &&> body,
             bool detached)
    : Fiber(fiber::FIBER_TYPE_ROOT, detached, nullptr, std::move(body), tree_options.context,
            tree_options.fiber_options) {
  // AdjustDefaultTreeContext does nothing in this file.
  if (!tree_options.keep_context) AdjustDefaultTreeContext(&context_, this);
  SetTreeSchedulerFromOptions(tree_options);
  // no_deadline_timer skips only the timer; Init still records the tighter deadline in deadline_.
  Init(/*arm=*/!tree_options.no_deadline_timer);
  Start();
}

// Like the dynamic fiber it has no body and is RUNNING at once, so bundle fibers can be added as
// its children; it is not detached, so it must be joined.
Fiber::Fiber(BundleRootFiberType, const FiberOptions& options)
    : Fiber(fiber::FIBER_TYPE_BUNDLE_ROOT, /*detached=*/false, Current(), nullptr,
            base::Context(base::Context::kThread), options) {
  Init(/*arm=*/true);
  absl::MutexLock hold(&mu_);
  state_ = RUNNING;
}

Fiber::Fiber(BundleFiberType, Fiber* parent, absl::AnyInvocable<void() &&> body,
             const FiberOptions& options)
    : Fiber(fiber::FIBER_TYPE_BUNDLE, /*detached=*/true, parent, std::move(body),
            base::Context(base::Context::kThread), options) {
  // Detached: Body ends with InternalJoin, which deletes the fiber.
  Init(/*arm=*/true);
  Start();
}

Fiber::Fiber(BundleProxyFiberType, Fiber* parent, const FiberOptions& options)
    : Fiber(fiber::FIBER_TYPE_BUNDLE_PROXY, /*detached=*/true, parent, nullptr,
            base::Context(base::Context::kThread), options) {
  Init(/*arm=*/true);
  // RUNNING at once so fibers can be added under it; MarkFinished and MarkJoined have it join
  // itself when it is finished and childless.
  absl::MutexLock hold(&mu_);
  state_ = RUNNING;
}

Fiber::Fiber(AsyncFiberType, Fiber* parent, absl::AnyInvocable<void() &&> body,
             const FiberOptions& options)
    : Fiber(fiber::FIBER_TYPE_ASYNC, /*detached=*/true, parent, std::move(body),
            base::Context(base::Context::kThread), options) {
  // The fiber is linked and counted but not started; AsyncStart posts it.
  Init(/*arm=*/true);
  // Keeps the tree scheduler alive until AsyncStart.
  if (tree_scheduler_ != nullptr) tree_scheduler_->Ref();
}

// A dynamic fiber is never joined by a parent, so it finishes and joins itself here.
Fiber::~Fiber() {
  if (type_ == fiber::FIBER_TYPE_DYNAMIC) {
    MarkFinished();
    // Unfinished children mean joinable_ is not yet notified, so the InternalJoin below waits
    // until they are all joined.
    if (!joinable_.HasBeenNotified()) {
      LOG(ERROR) << "Destroying a dynamic fiber with unfinished children.";
    }
    InternalJoin();
  }
  {
    absl::MutexLock hold(&mu_);
    // Every fiber must reach JOINED before destruction, a dynamic one through the steps above.
    CHECK(JOINED == state_) << "F " << static_cast<const void*>(this) << " attempting to destroy an "
                            << "unjoined Fiber.  (Did you forget to Join() "
                            << "on a child?)";
  }
  // A deadline callback may still be running on the timer thread: wait for it before the fiber
  // goes away.
  deadline_timer_.Set(TimedCall::Stop, nullptr);
}

// Tree and deadline.

void Fiber::SetTreeSchedulerFromOptions(const TreeOptions& tree_options) {
  // Cleared first: without cooperative scheduling a root keeps no scheduler, so Start uses the
  // thread pool and Count finds no counters.
  tree_scheduler_ = nullptr;
  if (!Cooperative()) return;
  if (tree_options.scheduler != nullptr) {
    tree_scheduler_ = tree_options.scheduler;
    tree_scheduler_->Ref();
    return;
  }
  Scheduler* parent = tree_options.parent_scheduler != nullptr
                          ? tree_options.parent_scheduler
                          : DefaultDomain()->root_scheduler();
  // For example, max_concurrency 8 under a four-slot parent gives 4 slots; max_concurrency 0 with
  // concurrency 0 gives 1.
  const int slots = tree_options.max_concurrency > 0
                        ? std::min(parent->num_slots(), tree_options.max_concurrency)
                        : std::max(tree_options.concurrency, 1);
  // The Ref taken here is dropped in MarkFinished, which does so only for fibers without a parent.
  tree_scheduler_ = NewChildLIFOScheduler(parent, slots);
  tree_scheduler_->Ref();
  tree_scheduler_->Orphan();
}

void Fiber::Init(bool arm) {
  bool parent_cancelled = false;
  if (parent_ != nullptr) {
    // A child uses its parent's scheduler unless the factory constructor has already set one.
    if (tree_scheduler_ == nullptr) tree_scheduler_ = parent_->tree_scheduler_;
    // The parent's mutex is held while linking the child and checking its cancellation. Cancel
    // stops descending at an already-cancelled fiber, so a child added after that point must take
    // the cancellation itself, here.
    absl::MutexLock hold_parent(&parent_->mu_);
    parent_->AddChild(this);
    if (parent_->cancelled_.HasBeenNotified()) {
      parent_cancelled = true;
      cancelled_.Notify();
      Count(&internal::PerDomainCounters::cancelled, 1);
    }
    absl::MutexLock hold(&mu_);
    // Parent before child, the same lock order as Cancel's walk.
    deadline_ = parent_->deadline_;
  } else {
    absl::MutexLock hold(&mu_);
    deadline_ = absl::InfiniteFuture();
  }
  Count(&internal::PerDomainCounters::created, 1);
  Count(&internal::PerDomainCounters::live, 1);
  // A dynamic fiber has an empty context and gets no deadline timer.
  if (type_ == fiber::FIBER_TYPE_DYNAMIC) return;

  const absl::Time deadline = context_.deadline();
  if (deadline == absl::InfiniteFuture()) return;
  // An InfinitePast deadline has already expired, so the fiber is cancelled at once and no timer
  // is set.
  if (deadline == absl::InfinitePast()) {
    Cancel();
    return;
  }
  absl::MutexLock hold(&mu_);
  // The deadline only tightens. With a parent deadline of 10s and a context deadline of 20s,
  // deadline_ stays 10s, no timer is set, and the parent's cancellation reaches this fiber through
  // Cancel's walk.
  if (deadline >= deadline_) return;
  deadline_ = deadline;
  // A fiber cancelled meanwhile (through its parent) needs no timer.
  if (!arm || parent_cancelled || cancelled_.HasBeenNotified()) return;
  deadline_timer_armed_ = true;
  // The callback captures this; the destructor stops the timer and waits for a running callback
  // before the fiber goes away.
  deadline_timer_.Set(base::ToWallTime(deadline), [this] { HandleDeadlineExpiry(); });
}

void Fiber::HandleDeadlineExpiry() {
  {
    // Cleared first: a Cancel that runs meanwhile then leaves the timer alone instead of waiting
    // for this callback while holding the mutex it needs.
    absl::MutexLock hold(&mu_);
    deadline_timer_armed_ = false;
  }
  Count(&internal::PerDomainCounters::deadline_expired, 1);
  Cancel();
}

void Fiber::AddChild(Fiber* child) {
  // A child may be added only to a RUNNING parent, never to one that has finished.
  CHECK(state_ == RUNNING);
  if (first_child_ == nullptr) {
    // An only child points at itself both ways. Otherwise the child is appended at the tail,
    // first_child_->prev_sibling_: list A, B plus C gives A→B→C→A.
    child->next_sibling_ = child->prev_sibling_ = child;
    first_child_ = child;
    return;
  }
  Fiber* last = first_child_->prev_sibling_;
  child->prev_sibling_ = last;
  child->next_sibling_ = first_child_;
  last->next_sibling_ = child;
  first_child_->prev_sibling_ = child;
}

void Fiber::RemoveChild(Fiber* child) {
  // An only child's self-link means the list becomes empty.
  if (child->next_sibling_ == child) {
    first_child_ = nullptr;
  } else {
    child->prev_sibling_->next_sibling_ = child->next_sibling_;
    child->next_sibling_->prev_sibling_ = child->prev_sibling_;
    // Removing the head moves first_child_ on to the next sibling.
    if (first_child_ == child) first_child_ = child->next_sibling_;
  }
  child->next_sibling_ = child->prev_sibling_ = nullptr;
}

void Fiber::CancelSelfLocked() {
  // Runs once per fiber, so the cancelled counter grows at most once for each fiber.
  if (cancelled_.HasBeenNotified()) return;
  if (deadline_timer_armed_) {
    deadline_timer_armed_ = false;
    // Without waiting: a running callback may be blocked on this fiber's mutex.
    deadline_timer_.Set(TimedCall::Stop, nullptr, /*dont_wait=*/1);
  }
  Count(&internal::PerDomainCounters::cancelled, 1);
  cancelled_.Notify();
}

// Post-order walk without recursion: the mutexes of the path from this fiber down are held, so
// the child lists on that path stay put; a fiber already cancelled has a cancelled subtree.
void Fiber::Cancel() ABSL_NO_THREAD_SAFETY_ANALYSIS {
  // Descends through first children while holding each lock, cancels a leaf, then moves to its
  // next sibling's subtree or back up to the parent. Each fiber is cancelled after its whole
  // subtree.
  Fiber* fiber = this;
  fiber->mu_.Lock();
  while (true) {
    // The descent stops at a fiber that is already cancelled, because its subtree is cancelled
    // too.
    while (!fiber->cancelled_.HasBeenNotified() && fiber->first_child_ != nullptr) {
      Fiber* child = fiber->first_child_;
      child->mu_.Lock();
      fiber = child;
    }
    while (true) {
      fiber->CancelSelfLocked();
      if (fiber == this) {
        fiber->mu_.Unlock();
        return;
      }
      Fiber* parent = fiber->parent_;
      Fiber* next = fiber->next_sibling_;
      fiber->mu_.Unlock();
      // In the circular list, reaching first_child_ again means every sibling is done. The
      // parent's lock is still held from the descent, so the walk returns to cancel the parent.
      if (next == parent->first_child_) {
        fiber = parent;
        continue;
      }
      // The next sibling's subtree has not been visited yet: it is locked here and the outer loop
      // descends from it.
      fiber = next;
      fiber->mu_.Lock();
      break;
    }
  }
}

// Running and finishing.

void Fiber::Start() {
  // The fiber's pointer is both the schedulable's argument and the marker flag, which
  // FiberFromSchedulable needs to map a schedulable back to this fiber.
  if (Cooperative() && tree_scheduler_ != nullptr) {
    base::scheduling::Schedulable* schedulable =
        tree_scheduler_->domain()->CreateExecutableSchedulable(tree_scheduler_, &InvokeFiberBody,
                                                               this);
    schedulable->argument = this;
    schedulable->flags.fetch_or(base::scheduling::Schedulable::kFlagCarriesFiber,
                                std::memory_order_acq_rel);
    // For a fiber without a parent, the calling thread may be donated to run the schedulable; when
    // ConsiderDonatingTo takes it, the schedulable is not posted.
    if (parent_ == nullptr &&
        base::scheduling::DomainThreadDonator::ConsiderDonatingTo(schedulable)) {
      return;
    }
    base::scheduling::Downcalls::Post(schedulable);
    return;
  }
  CommonFiberThreadPool* pool = GetPreemptiveThreadPool();
  // Pool threads are grouped by stack size class, so an idle thread of the same class can take the
  // work instead of a new thread.
  const int stack_class = internal::InternalRequestedStackSizeToStackSizeClass(
      options_.GetStackSize(), absl::GetFlag(FLAGS_fibers_default_thread_stack_size));
  auto work = [this] { Body(); };
  CommonFiberThread* idle = pool->TryGetIdleThread(stack_class);
  if (idle != nullptr) {
    static_cast<CommonFiberNoncooperativeThread*>(idle)->PostWork(work);
    return;
  }
  Options thread_options;
  thread_options.set_stack_size(internal::StackSizeClassToStackSize(stack_class));
  thread_options.set_joinable(false);
  // Not joinable; the pool registers it as active before it starts.
  auto* thread = new CommonFiberNoncooperativeThread(thread_options, "noncooperative-fiber", pool);
  pool->AddNewActiveThread(thread);
  thread->Start();
  thread->PostWork(work);
}

void Fiber::AsyncStart() {
  // Read first: once started, the fiber may finish and be gone.
  Scheduler* const scheduler = tree_scheduler_;
  Start();
  // Drops the Ref taken in the async constructor.
  if (scheduler != nullptr) scheduler->Unref();
}

void Fiber::InvokeFiberBody(void* fiber) { static_cast<Fiber*>(fiber)->Body(); }

void Fiber::Body() {
  Fiber** cell = GetPerThreadFiberPtr();
  // Body may run on a thread whose cell already holds a fiber, such as its dynamic one; that fiber
  // is saved here and put back after the body.
  Fiber* const saved = *cell;
  *cell = this;
  InternalSetCurrentFiberName(options_.name());
  Count(&internal::PerDomainCounters::running, 1);
  {
    absl::MutexLock hold(&mu_);
    state_ = RUNNING;
  }
  // Read now: once finished, a fiber that is not detached may be deleted by its joiner at once.
  const bool detached = detached_;
  base::WithContext context_scope(std::move(context_));
  std::move(body_)();
  // The callable, and everything it captured, is destroyed before MarkFinished wakes any joiner.
  body_ = nullptr;
  *cell = saved;
  Count(&internal::PerDomainCounters::running, -1);
  // The schedulable outlives the fiber's finish: it must no longer lead to the fiber.
  if (base::scheduling::CurrentSchedulable() != nullptr) {
    // The record's lock keeps the schedulable pointer steady while the flag is cleared, after
    // which FiberFromSchedulable returns null for it.
    base::scheduling::SchedulingRecord* record = base::scheduling::CurrentRecordIfIdentity();
    absl::base_internal::SpinLockHolder hold(&record->schedulable_lock);
    base::scheduling::Schedulable* unit = record->schedulable.load(std::memory_order_acquire);
    if (unit != nullptr) {
      unit->flags.fetch_and(~base::scheduling::Schedulable::kFlagCarriesFiber,
                            std::memory_order_acq_rel);
    }
  }
  InternalSetCurrentFiberName(absl::string_view());
  MarkFinished();
  // A detached fiber joins itself, and InternalJoin then deletes it; any other fiber is left for
  // its parent to Join.
  if (detached) InternalJoin();
}

void Fiber::BecomeJoinableLocked() {
  TraceContext no_trace;
  // The trace context is cleared from context_ before joiners are woken.
  context_ = base::ContextBuilder(context_).set_trace_context(no_trace).BuildValue();
  joinable_.Notify();
}

void Fiber::MarkFinished() {
  bool join_self = false;
  {
    absl::MutexLock hold(&mu_);
    // Only the first call, from CREATED or RUNNING, counts; later calls return without effect.
    if (state_ != CREATED && state_ != RUNNING) return;
    Count(&internal::PerDomainCounters::finished, 1);
    Count(&internal::PerDomainCounters::live, -1);
    // A fiber without a parent took a Ref in SetTreeSchedulerFromOptions; children borrow their
    // parent's scheduler and hold none.
    if (parent_ == nullptr && tree_scheduler_ != nullptr) {
      tree_scheduler_->Unref();
      tree_scheduler_ = nullptr;
    }
    state_ = FINISHED;
    // With children still linked, joinable_ is notified later by MarkJoined of the last child.
    if (first_child_ == nullptr) {
      BecomeJoinableLocked();
      // A childless proxy joins itself, and so deletes itself, only after the mutex is released.
      join_self = type_ == fiber::FIBER_TYPE_BUNDLE_PROXY;
    }
  }
  if (join_self) InternalJoin();
}

void Fiber::MarkJoined() {
  {
    absl::MutexLock hold(&mu_);
    // Makes a second call harmless.
    if (state_ == JOINED) return;
    state_ = JOINED;
  }
  if (parent_ == nullptr) return;
  Fiber* const parent = parent_;
  bool parent_joins_itself = false;
  {
    absl::MutexLock hold_parent(&parent->mu_);
    parent->RemoveChild(this);
    // The last child of a finished parent is what makes that parent joinable.
    if (parent->first_child_ == nullptr && parent->state_ == FINISHED) {
      parent->joinable_.Notify();
      parent_joins_itself = parent->type_ == fiber::FIBER_TYPE_BUNDLE_PROXY;
    }
  }
  // Only a proxy deletes itself; any other parent may be gone as soon as the lock is released.
  if (parent_joins_itself) parent->InternalJoin();
}

void Fiber::InternalJoin() {
  // Blocks until the fiber has finished and all its children are joined.
  Select({OnJoinable()});
  MarkJoined();
  // A dynamic fiber is excluded because its cell or its owner deletes it.
  if (detached_ && type_ != fiber::FIBER_TYPE_DYNAMIC) delete this;
}

void Fiber::Join() {
  Fiber* current_fiber = Current();
  CHECK(this != current_fiber) << "Fiber trying to join itself!";
  if (parent_ != nullptr) {
    // Only the parent may join a child; a fiber without a parent may be joined from any fiber but
    // itself.
    CHECK(parent_ == current_fiber) << "Join() called from non-parent fiber";
  }
  InternalJoin();
}

Case Fiber::OnJoinable() const { return joinable_.AsCase(); }

Fiber* Fiber::Current() {
  Fiber** cell = GetPerThreadFiberPtr();
  // A thread that is not running a fiber body gets a dynamic fiber on first call, held in the cell
  // and deleted when the cell is destroyed.
  if (*cell == nullptr) *cell = new Fiber(DynamicFiberType(), FiberOptions());
  return *cell;
}

bool Fiber::IsFiber() { return CurrentFiberNoAlloc() != nullptr; }

// Counters.

std::shared_ptr<internal::PerDomainCounters> Fiber::MyPerDomainCounters() {
  // The counters are looked up once and cached; without cooperative scheduling the cached null is
  // returned.
  if (counters_ != nullptr || !Cooperative()) return counters_;
  if (tree_scheduler_ == nullptr) {
    ABSL_RAW_LOG(ERROR, "A fiber's tree_scheduler_ is unexpectedly missing");
    return nullptr;
  }
  base::scheduling::Domain* domain = tree_scheduler_->domain();
  if (domain == nullptr) {
    ABSL_RAW_LOG(ERROR, "A fiber's tree_scheduler_->domain() is unexpectedly missing");
    return nullptr;
  }
  counters_ = domain->MutableCounters();
  return counters_;
}

void Fiber::Count(Counter counter, int64_t delta) {
  std::shared_ptr<internal::PerDomainCounters> counters = MyPerDomainCounters();
  // A fiber with no counters, as without cooperative scheduling, counts nothing.
  if (counters == nullptr) return;
  ((*counters).*counter)[type_].fetch_add(delta, std::memory_order_relaxed);
}

// Free functions and helpers.

bool Cancelled() {
  internal::CheckActiveCancellationColor();
  Fiber* fiber = CurrentFiberNoAlloc();
  // Never creates a fiber: a thread with none reports not cancelled.
  return fiber != nullptr && fiber->cancelled_.HasBeenNotified();
}

// Current may create a dynamic fiber here, whose cancellation comes only from a Cancel of that
// fiber.
Case OnCancel() { return Fiber::Current()->cancelled_.AsCase(); }

namespace internal {

void CheckActiveCancellationColor() {}

Fiber* FiberHelpers::FiberFromSchedulable(const base::scheduling::Schedulable* schedulable) {
  // The flag is set in Start and cleared at the end of Body; argument is read as a fiber only
  // while it is set.
  if ((schedulable->flags.load(std::memory_order_acquire) &
       base::scheduling::Schedulable::kFlagCarriesFiber) == 0) {
    return nullptr;
  }
  return static_cast<Fiber*>(schedulable->argument);
}

base::scheduling::Domain* FiberHelpers::GetFiberDomain(const Fiber* fiber) {
  return fiber->tree_scheduler_ == nullptr ? nullptr : fiber->tree_scheduler_->domain();
}

// A non-null argument is deleted as it is; with null, only a dynamic fiber found in the calling
// thread's cell is deleted.
void FiberHelpers::ReleaseDynamicallyCreatedFiber(void* fiber) {
  if (fiber != nullptr) {
    delete static_cast<Fiber*>(fiber);
    return;
  }
  FiberCell* cell = ThreadLocal_current_fiber_cell::pointer_no_alloc();
  if (cell == nullptr || cell->fiber == nullptr) return;
  // A fiber of any other type in the cell belongs to a running Body and is left alone.
  if (cell->fiber->type_ != fiber::FIBER_TYPE_DYNAMIC) return;
  Fiber* dynamic = cell->fiber;
  // The cell is cleared before the delete, so nothing reads a freed fiber from it while the
  // destructor runs.
  cell->fiber = nullptr;
  delete dynamic;
}

}  // namespace internal

// A thread that leaves through pthread_exit or cancellation may leave a fiber of its pool in
// the cell; that fiber is not the thread's to destroy.
REGISTER_MODULE_INITIALIZER(fiber_thread_exit_handler, {
  Thread::RegisterExitHandler([] {
    FiberCell* cell = ThreadLocal_current_fiber_cell::pointer_no_alloc();
    // Clears the cell without deleting, so FiberCell's destructor later finds null and deletes
    // nothing.
    if (cell != nullptr) cell->fiber = nullptr;
  });
});

}  // namespace thread
