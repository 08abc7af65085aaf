// Scheduling domains: a `Domain` runs schedulable units (threads or fibers) on a limited number
// of hosting threads through a tree of `Scheduler`s. The root scheduler has one slot per hosting
// thread (the domain's concurrency); a child scheduler runs inside slots of its parent.
//
// A `Schedulable` is either an executable unit (a thread or fiber) or a slot that manages a
// child scheduler. Its runnable count tells its state: -1 idle, 0 or more runnable, below
// kSynchronizeBlockMinCount blocked in the synchronisation library; a unit with a managing slot
// is running there.
//
// Concrete domains and schedulers belong to the thread library; this header gives the base
// classes and what they share. The operations that move units between states are the static
// `Downcalls` (base/scheduling/downcalls.h).
//
// Errors: a second root scheduler, a child scheduler with more slots than its parent and posting
// a slot that does not manage the scheduler stop the process.
#ifndef BASE_SCHEDULING_DOMAIN_H_
#define BASE_SCHEDULING_DOMAIN_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "absl/strings/string_view.h"
#include "base/scheduling/absl_sync_internal.h"
#include "thread/internal/per_domain_counters.h"

namespace base {
namespace scheduling {

class Domain;
class Scheduler;

// Runnable count added when a unit blocks and, with 1 more, when it is woken.
constexpr int32_t kSynchronizeBlockAdd = -2147483646;
constexpr int32_t kSynchronizeWakeAdd = 2147483647;
// Every blocked unit's runnable count is below this until it is woken.
constexpr int32_t kSynchronizeBlockMinCount = -1073741824;

class Slot;

// A unit or a slot. Always allocated as 64 bytes aligned to 64 bytes.
class alignas(64) Schedulable {
 public:
  enum Type : int { kSlot = 1, kExecutable = 2 };

  Schedulable(Scheduler* scheduler, Type type) : type(type), scheduler(scheduler) {}
  Schedulable(const Schedulable&) = delete;
  Schedulable& operator=(const Schedulable&) = delete;

  // Bits of `flags`: the unit is bound to a hosting thread of its domain; `argument` is a fiber.
  static constexpr uint32_t kFlagBoundToThread = 0x20000;
  static constexpr uint32_t kFlagCarriesFiber = 0x1000000;

  Type type;
  std::atomic<int32_t> runnable_count{-1};
  // The scheduler that manages this schedulable; null for a root slot.
  Scheduler* scheduler;
  // The parent's slot this runs in; null while not running.
  Schedulable* managing_slot = nullptr;
  union {
    // For a slot: the scheduler it runs.
    Scheduler* managed_scheduler = nullptr;
    // For an executable: the function its hosting thread runs with `argument`...
    void (*entry)(void*);
    // ...until a domain binds it to a hosting thread; then what the domain wakes that thread by.
    void* host;
  };
  // Two words private to the managing scheduler: a list link and an arrival number.
  Schedulable* next = nullptr;
  int64_t arrival = 0;
  std::atomic<uint32_t> flags{0};
  // For an executable: the argument of `entry` (a `thread::Fiber*` under kFlagCarriesFiber).
  void* argument = nullptr;
};
static_assert(sizeof(Schedulable) == 64, "a schedulable fills one cache line");

// A handle to a slot schedulable.
class Slot {
 public:
  explicit Slot(Schedulable* slot) : slot_(slot) {}
  static Slot NullSlot() { return Slot(nullptr); }

  Schedulable* get() const { return slot_; }
  Scheduler* managed_scheduler() const { return slot_->managed_scheduler; }
  bool operator==(const Slot& other) const { return slot_ == other.slot_; }
  bool operator!=(const Slot& other) const { return slot_ != other.slot_; }

 private:
  Schedulable* slot_;
};

// What a domain runs on a donor's hosting thread.
struct DomainFunctor {
  void (*function)(void*) = nullptr;
  void* argument = nullptr;

  void Run() const {
    if (function != nullptr) function(argument);
  }
};

// Chooses among the units it manages. Counted: each child scheduler and each managed schedulable
// holds a count; the scheduler is deleted (when no scheduling decision runs on the deleting
// thread) once the count reaches zero.
class Scheduler {
 public:
  // The root scheduler of `domain`, with one slot per hosting thread.
  explicit Scheduler(Domain* domain);
  // A child of `parent` with `num_slots` slots, at most the parent's.
  Scheduler(Scheduler* parent, int num_slots);
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // A new schedulable of `type` managed by this scheduler, idle.
  virtual Schedulable* NewManagedSchedulable(Schedulable::Type type);
  virtual ~Scheduler();
  // `managed` became runnable; returns the slot that must now be posted upward, or null.
  virtual Schedulable* Wake(Schedulable* managed) = 0;
  // The unit to run next in `slot`, or null; `previous` just ran there.
  virtual Schedulable* ScheduleManaged(Slot slot, Schedulable* previous,
                                       bool previous_still_runnable) = 0;
  // `managed` stops running in `slot`; returns whether the slot stays in use.
  virtual bool StopRunning(Slot slot, Schedulable* managed, bool still_runnable) = 0;
  virtual void DeleteManagedSchedulable(Schedulable* managed);
  virtual void NotifyOrphaned() {}

  // Marks the scheduler orphaned and drops its own count.
  void Orphan();
  // Deletes the scheduler once scheduling allows.
  void Release();
  // A slot that runs this scheduler: from the parent, or made here for the root.
  Slot NewManagingSlot();
  void DeleteManagingSlot(Slot slot);
  // Posts `slot`, which must manage this scheduler, once scheduling allows.
  void ScheduleAdditionalSlot(Slot slot);

  Domain* domain() const { return domain_; }
  Scheduler* parent() const { return parent_; }
  int depth() const { return depth_; }
  int num_slots() const { return num_slots_; }
  bool orphaned() const { return orphaned_; }
  int ref_count() const { return ref_count_.load(std::memory_order_relaxed); }

  // A word private to the parent scheduler (for example the head of this child's group of slots).
  Schedulable* parent_private = nullptr;

  // Takes a count.
  void Ref() { ref_count_.fetch_add(1, std::memory_order_relaxed); }
  // Drops a count; at zero deletes the scheduler once scheduling allows.
  void Unref();

 private:
  Domain* domain_;
  Scheduler* parent_;
  int depth_;
  int num_slots_;
  std::atomic<int32_t> ref_count_{1};
  bool orphaned_ = false;
};

// Deletes `schedulable` through its scheduler, or directly when none manages it.
void DeleteSchedulable(Schedulable* schedulable);

class Domain {
 public:
  Domain(absl::string_view name, int concurrency);
  Domain(const Domain&) = delete;
  Domain& operator=(const Domain&) = delete;
  // Leaves the domain list.
  virtual ~Domain();

  virtual Schedulable* CreateExecutableSchedulable(Scheduler* scheduler, void (*function)(void*),
                                                   void* argument) = 0;
  // Starts a hosting thread or fiber for `unit`.
  virtual void ResumeAdditionalSchedulable(Schedulable* unit) = 0;
  // Parks the current unit until it is resumed (true) or `timeout` passes (false).
  virtual bool BlockCurrent(Schedulable* current, KernelTimeout timeout) = 0;
  // Hands the hosting thread to `next` and parks `current`.
  virtual bool SwapCurrent(Schedulable* current, Schedulable* next, KernelTimeout timeout) = 0;
  // By default another hosting thread takes over while this one blocks in the region...
  virtual void DomainStartPotentiallyBlockingRegion(Schedulable* current);
  // ...and the unit waits for its turn again at the end.
  virtual void DomainFinishPotentiallyBlockingRegion(Schedulable* current);
  virtual void EnteringScheduler(Schedulable* /*current*/) {}
  virtual void DomainTestDisableRescheduling() {}
  // Whether the donor's thread may run `recipient` directly; fills `functor` with what to run.
  virtual bool DonateHostingThread(Schedulable* donor, Schedulable* recipient,
                                   DomainFunctor* functor) = 0;

  // Adds the domain to the domain list.
  void MarkFullyConstructed();
  // Calls `fn` for each listed domain, in listing order, under the list's mutex.
  static void Iterate(const std::function<void(const Domain*)>& fn);

  void set_root_scheduler(Scheduler* scheduler);
  Scheduler* root_scheduler() const { return root_scheduler_; }
  // Makes `unit` the unit the calling thread hosts (null: none).
  static void SetCurrentThreadSchedulable(Schedulable* unit);
  // The next scheduling decision on any thread of the domain starts from the root.
  void ScheduleNextFromRoot();
  // Takes one pending root decision; false when none is pending.
  bool TakePendingRootSchedule();

  std::shared_ptr<const thread::internal::PerDomainCounters> Counters() const { return counters_; }
  std::shared_ptr<thread::internal::PerDomainCounters> MutableCounters() { return counters_; }

  const std::string& name() const { return name_; }
  int concurrency() const { return concurrency_; }

 protected:
  void set_counters(std::shared_ptr<thread::internal::PerDomainCounters> counters) {
    counters_ = std::move(counters);
  }

 private:
  std::shared_ptr<thread::internal::PerDomainCounters> counters_;
  std::string name_;
  int concurrency_;
  std::atomic<int32_t> pending_root_schedules_{0};
  Scheduler* root_scheduler_ = nullptr;
};

// The domain a schedulable belongs to.
Domain* DomainOf(const Schedulable* schedulable);

}  // namespace scheduling
}  // namespace base

// The metrics registration point every domain constructor calls; nothing to register here.
void Thread_Fiber_InitMeterly();

#endif  // BASE_SCHEDULING_DOMAIN_H_
