// A small domain for tests of the scheduling layer: one root scheduler that runs its units in
// arrival order, and a domain that records what the layer asks of it instead of running threads.
#ifndef BASE_SCHEDULING_TEST_DOMAIN_H_
#define BASE_SCHEDULING_TEST_DOMAIN_H_

#include <deque>
#include <functional>
#include <vector>

#include "base/scheduling/domain.h"

namespace base {
namespace scheduling {

// Runs runnable units in arrival order in its slots. `on_schedule`, when set, runs inside every
// ScheduleManaged call.
class FifoScheduler : public Scheduler {
 public:
  explicit FifoScheduler(Domain* domain) : Scheduler(domain) {}
  FifoScheduler(Scheduler* parent, int num_slots) : Scheduler(parent, num_slots) {}

  // The slot woken units are posted to; set once by the test.
  Schedulable* slot = nullptr;
  std::deque<Schedulable*> queue;
  std::function<void()> on_schedule;

  Schedulable* Wake(Schedulable* managed) override {
    queue.push_back(managed);
    return slot;
  }
  Schedulable* ScheduleManaged(Slot, Schedulable* previous, bool still_runnable) override {
    if (on_schedule) on_schedule();
    if (previous != nullptr && still_runnable) queue.push_back(previous);
    if (queue.empty()) return nullptr;
    Schedulable* next = queue.front();
    queue.pop_front();
    return next;
  }
  bool StopRunning(Slot, Schedulable*, bool) override { return false; }
};

// Records resumed units, parks, swaps, region calls and donations; donates when `donate` is set,
// running `donated_work`.
class RecordingDomain : public Domain {
 public:
  explicit RecordingDomain(int concurrency = 1) : Domain("recording", concurrency) {}

  std::vector<Schedulable*> resumed;
  int blocks = 0;
  std::vector<Schedulable*> swapped_to;
  int region_starts = 0;
  int region_finishes = 0;
  bool count_regions_only = false;
  bool donate = false;
  std::function<void()> donated_work;

  Schedulable* CreateExecutableSchedulable(Scheduler* scheduler, void (*)(void*), void*) override {
    return scheduler->NewManagedSchedulable(Schedulable::kExecutable);
  }
  void ResumeAdditionalSchedulable(Schedulable* unit) override { resumed.push_back(unit); }
  bool BlockCurrent(Schedulable*, KernelTimeout) override {
    ++blocks;
    return true;
  }
  bool SwapCurrent(Schedulable*, Schedulable* next, KernelTimeout) override {
    swapped_to.push_back(next);
    return true;
  }
  void DomainStartPotentiallyBlockingRegion(Schedulable* current) override {
    ++region_starts;
    if (!count_regions_only) Domain::DomainStartPotentiallyBlockingRegion(current);
  }
  void DomainFinishPotentiallyBlockingRegion(Schedulable* current) override {
    ++region_finishes;
    if (!count_regions_only) Domain::DomainFinishPotentiallyBlockingRegion(current);
  }
  bool DonateHostingThread(Schedulable*, Schedulable*, DomainFunctor* functor) override {
    if (!donate) return false;
    functor->function = [](void* self) {
      static_cast<RecordingDomain*>(self)->donated_work();
    };
    functor->argument = this;
    return true;
  }
};

}  // namespace scheduling
}  // namespace base

#endif  // BASE_SCHEDULING_TEST_DOMAIN_H_
