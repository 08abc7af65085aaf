// Fiber schedulers that hand their slots to runnable schedulables first-in-first-out or
// last-in-first-out.
//
// A scheduler makes all its slots when it is built (as many as its slot count) and hands a free
// slot out whenever a woken schedulable finds fewer slots active than it has. A schedulable that
// yields while still runnable goes to the tail of the run queue in both orderings.
//
// Thread-safety: the scheduling layer calls Wake, ScheduleManaged and StopRunning from any
// thread; each runs as one critical section on the scheduler's combining lock. Schedulers are
// reference counted by the base class: orphan them instead of deleting them.
#ifndef THREAD_FIBER_ORDERED_SCHEDULER_H_
#define THREAD_FIBER_ORDERED_SCHEDULER_H_

#include "absl/container/inlined_vector.h"
#include "base/scheduling/domain.h"
#include "thread/fiber/scheduler_types.h"

namespace thread {

enum class Ordering : int { kFIFO = 0, kLIFO = 1 };

class OrderedScheduler : public base::scheduling::Scheduler {
 public:
  using Schedulable = base::scheduling::Schedulable;
  using Slot = base::scheduling::Slot;

  // The root scheduler of `domain`, with one slot per hosting thread.
  OrderedScheduler(Ordering ordering, base::scheduling::Domain* domain);
  // A child of `parent` with `slots` slots (at most the parent's).
  OrderedScheduler(Ordering ordering, base::scheduling::Scheduler* parent, int slots);
  // Deletes the free slots.
  ~OrderedScheduler() override;

  Schedulable* Wake(Schedulable* managed) override;
  Schedulable* ScheduleManaged(Slot slot, Schedulable* current, bool still_runnable) override;
  bool StopRunning(Slot slot, Schedulable* current, bool still_runnable) override;

  // Snapshots: slots handed out, and schedulables queued or running.
  int active() const { return active_; }
  int runnable() const { return runnable_; }

 private:
  void MakeSlots();
  void Append(Schedulable* managed);
  void Enqueue(Schedulable* managed);
  Schedulable* PopHead();
  // One finished (not still runnable) schedulable leaves `slot`; returns whether the slot stays
  // in use to run a queued one.
  bool KeepSlotAfterStop(Slot slot);

  internal::CombinerLock lock_;
  const Ordering ordering_;
  int active_ = 0;
  int runnable_ = 0;
  Schedulable* head_ = nullptr;
  Schedulable* tail_ = nullptr;
  absl::InlinedVector<Slot, 1> free_slots_;
};

base::scheduling::Scheduler* NewRootFIFOScheduler(base::scheduling::Domain* domain);
base::scheduling::Scheduler* NewChildFIFOScheduler(base::scheduling::Scheduler* parent,
                                                   int slots);
base::scheduling::Scheduler* NewChildLIFOScheduler(base::scheduling::Scheduler* parent,
                                                   int slots);

}  // namespace thread

#endif  // THREAD_FIBER_ORDERED_SCHEDULER_H_
