// The operations that move schedulable units between idle, runnable, running and blocked, used
// by domains, schedulers and the synchronisation hooks (base/scheduling/hooks.h), and thread
// donation, by which a unit about to block hands its own hosting thread to a unit it has just
// made runnable.
//
// A scheduling decision runs with rescheduling disabled. Functions that could reenter the
// scheduler (deleting schedulers, posting extra slots) go through `RunWhenSchedulingAllowed`,
// which defers them to the end of the outermost decision on the calling thread.
//
// Errors: rescheduling a unit without a slot, waking a unit that was not blocked and opening a
// donation region inside another stop the process.
#ifndef BASE_SCHEDULING_DOWNCALLS_H_
#define BASE_SCHEDULING_DOWNCALLS_H_

#include "base/scheduling/absl_sync_internal.h"
#include "base/scheduling/domain.h"

namespace base {
namespace scheduling {

// A function deferred until scheduling is allowed on the thread.
struct QueuedFunction {
  void (*function)(void*);
  void* argument;
};

class Downcalls {
 public:
  // Makes `unit` runnable; a unit chosen to run as a result starts on another hosting thread.
  static void Post(Schedulable* unit);
  // The current unit gives up its hosting thread (`yield`: it stays runnable) until it is chosen
  // again or `timeout` passes; returns false on timeout.
  static bool UserSchedule(bool yield, KernelTimeout timeout);
  // Chooses what runs next in the slot that `current` occupies (or in `current`, a slot).
  static Schedulable* ScheduleNext(Schedulable* current, bool still_runnable);
  // Takes `unit` out of its slot and releases the slots above it, up to `level`; returns the
  // slot left in use, or null.
  static Schedulable* HierarchicalStopRunning(Schedulable* unit, bool still_runnable, int level);
  // Adds `count` to `unit`'s runnable count and wakes its schedulers upward; returns a unit that
  // must now run, or null.
  static Schedulable* HierarchicalPostAndSchedule(Schedulable* unit, int32_t count);
  // Runs `function(argument)` now, or at the end of the scheduling decision in progress.
  static void RunWhenSchedulingAllowed(void (*function)(void*), void* argument);
  // `unit` blocks in the synchronisation library; returns a unit to run in its place, or null.
  static Schedulable* DomainObservedBlocking(Schedulable* unit);
  // The blocked `unit` was woken; returns a unit to run, or null.
  static Schedulable* DomainObservedWakeup(Schedulable* unit);
  // The blocked `unit`'s wait timed out; returns a unit to run, or null.
  static Schedulable* DomainObservedTimeout(Schedulable* unit);
};

class DomainThreadDonator {
 public:
  // Opens a donation region on the calling thread; regions do not nest.
  static void StartRegion();
  // Closes the region and donates to its candidate, if any.
  static void FinishRegion();
  static bool HaveCandidate();
  // Records `unit` as the candidate when a region without candidate is open and `unit` is in the
  // current unit's domain.
  static bool ConsiderDonatingTo(Schedulable* unit);
  // Posts a pending candidate normally and forgets it.
  static void AbortPendingDonations();
  // Runs `recipient` on the calling thread if the domain agrees; returns whether it ran.
  static bool AttemptDonation(Schedulable* recipient);
};

}  // namespace scheduling
}  // namespace base

#endif  // BASE_SCHEDULING_DOWNCALLS_H_
