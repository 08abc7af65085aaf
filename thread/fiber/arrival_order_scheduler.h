// A fiber scheduler that runs schedulables in the order they arrived, with an optional limit on
// how many may be admitted at once.
//
// Each admitted schedulable gets an arrival number; the one with the smallest number runs first,
// so a schedulable that yields keeps running while it is the earliest arrival. All slots of one
// child scheduler form a group that shares one arrival number and counts as one admission. With
// an admission limit, schedulables woken while the limit is used up are held, in order, until an
// admitted one (or the last member of an admitted group) is deleted.
//
// Thread-safety: as for the ordered schedulers (ordered_scheduler.h). Destroying a scheduler with
// slots in use or schedulables held stops the process.
#ifndef THREAD_FIBER_ARRIVAL_ORDER_SCHEDULER_H_
#define THREAD_FIBER_ARRIVAL_ORDER_SCHEDULER_H_

#include <cstdint>
#include <deque>
#include <vector>

#include "base/scheduling/domain.h"
#include "thread/fiber/scheduler_types.h"

namespace thread {

class ArrivalOrderSchedulerOptions {
 public:
  // How many schedulables (or groups) may be admitted at once; -1: no limit.
  int admission_limit() const { return admission_limit_; }
  ArrivalOrderSchedulerOptions& set_admission_limit(int limit) {
    admission_limit_ = limit;
    return *this;
  }

 private:
  int admission_limit_ = -1;
};

base::scheduling::Scheduler* NewRootArrivalOrderScheduler(
    base::scheduling::Domain* domain, const ArrivalOrderSchedulerOptions& options);
base::scheduling::Scheduler* NewChildArrivalOrderScheduler(
    base::scheduling::Scheduler* parent, int slots, const ArrivalOrderSchedulerOptions& options);

namespace internal {

class ArrivalOrderScheduler : public base::scheduling::Scheduler {
 public:
  using Schedulable = base::scheduling::Schedulable;
  using Slot = base::scheduling::Slot;

  ArrivalOrderScheduler(base::scheduling::Domain* domain,
                        const ArrivalOrderSchedulerOptions& options);
  ArrivalOrderScheduler(base::scheduling::Scheduler* parent, int slots,
                        const ArrivalOrderSchedulerOptions& options);
  ~ArrivalOrderScheduler() override;

  Schedulable* Wake(Schedulable* managed) override;
  Schedulable* ScheduleManaged(Slot slot, Schedulable* current, bool still_runnable) override;
  bool StopRunning(Slot slot, Schedulable* current, bool still_runnable) override;
  void DeleteManagedSchedulable(Schedulable* managed) override;

  // Snapshots for tests and diagnostics.
  int active_slots() const { return active_slots_; }
  int runnable() const { return runnable_; }
  size_t held() const { return held_.size(); }

 private:
  void MakeSlots();
  // Returns whether `managed` has an arrival number now; false when it waits for admission.
  bool Admit(Schedulable* managed);
  // Pushes an admitted schedulable on the run heap; returns a slot to start, or null.
  Schedulable* MakeRunnable(Schedulable* managed);
  void PushHeap(Schedulable* managed);
  Schedulable* PopHeap();
  bool KeepSlotAfterStop(Slot slot);
  // Runs after an admitted schedulable is deleted: frees its admission, or admits the next held
  // one (with its group), collecting the slots to start.
  void AdmissionStep(Schedulable* deleted, std::vector<Slot>* slots_to_start);

  internal::CombinerLock lock_;
  int active_slots_ = 0;
  int runnable_ = 0;
  const bool has_limit_;
  int admissions_left_;
  int64_t next_arrival_ = 1;
  std::vector<Schedulable*> run_heap_;
  std::deque<Schedulable*> held_;
  std::vector<Slot> free_slots_;
};

}  // namespace internal
}  // namespace thread

#endif  // THREAD_FIBER_ARRIVAL_ORDER_SCHEDULER_H_
