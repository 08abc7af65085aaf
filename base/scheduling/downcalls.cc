/*
 * Drives scheduling decisions through a tree of slots and schedulers, and lets a thread give its
 * hosting thread to another unit (donation). A decision starts in ScheduleNext or
 * HierarchicalPostAndSchedule, which set the per-thread decision flag. It then walks slots through
 * ChooseInSlot or HierarchicalStopRunning, and every path ends in FinishDecision, which runs the
 * functions RunWhenSchedulingAllowed queued on this thread meanwhile. Each unit's runnable_count
 * decides whether a post or stop reaches its scheduler. The donation state is one per-thread word:
 * StartRegion sets it, ConsiderDonatingTo fills it, FinishRegion clears it and hands the thread
 * over through AttemptDonation.
 */
#include "base/scheduling/downcalls.h"

#include <cstdint>
#include <vector>

#include "absl/base/internal/raw_logging.h"
#include "absl/log/check.h"
#include "absl/strings/string_view.h"
#include "base/per_thread.h"
#include "base/scheduling/thread_state.h"
#include "thread/fiber_name.h"

namespace base {
namespace scheduling {
namespace {

// The donation region of a thread: 0 = none open, 1 = open without candidate, else the
// candidate schedulable.
struct DonationCandidate {
  // Holds 0, 1 or a Schedulable pointer; the code treats any value above 1 as a candidate pointer.
  uintptr_t word = 0;
  // Also non-null for the value 1, so a check that get() is null passes only when no region is
  // open at all.
  void* get() const { return reinterpret_cast<void*>(word); }
};

// Functions deferred on this thread during a decision; FinishDecision runs them starting from the
// back.
PER_THREAD_VARIABLE(std::vector<QueuedFunction>, rwsa_list);
PER_THREAD_VARIABLE(DonationCandidate, donation_candidate);

// The end of a scheduling decision: runs the functions deferred during it, unless an outer
// decision on this thread is already running them. `after_post` marks the end of
// HierarchicalPostAndSchedule, whose answer is then the current unit only if it was chosen while
// deferred functions ran.
Schedulable* FinishDecision(Schedulable* answer, bool after_post) {
  SchedulingRecord* record = CurrentRecord();
  uint32_t& flags = record->flags;
  // Exactly kDecisionInProgress and no other bit: nothing was deferred and no outer decision is
  // draining, so the flags reset to 0.
  if (flags == kDecisionInProgress) {
    flags = 0;
    return answer;
  }
  Schedulable* const current = record->schedulable.load(std::memory_order_acquire);
  // A decision started by a deferred function. The outer FinishDecision still owns the flags and
  // the queue, and kDecisionInProgress stays set for it. Choosing the current unit is recorded
  // instead of returned, so the outer call returns that unit once draining ends.
  if ((flags & kRunningDeferred) != 0) {
    if (answer != nullptr && answer == current) {
      flags |= kChosenWhileDeferred;
      return nullptr;
    }
    return answer;
  }
  if ((flags & kDeferredPending) == 0) {
    flags &= ~static_cast<uint32_t>(kDecisionInProgress);
    return answer;
  }
  // While this bit is set, decisions started by the functions below take the nested path above.
  // Functions they defer are queued here and run in this same loop.
  flags |= kRunningDeferred;
  std::vector<QueuedFunction>& queue = *ThreadLocal_rwsa_list::pointer();
  while (!queue.empty()) {
    // Copied and popped before the call, since the function may push onto the queue and reallocate
    // it.
    const QueuedFunction queued = queue.back();
    queue.pop_back();
    queued.function(queued.argument);
  }
  // The current unit was chosen during the drain, so it keeps this thread, and the outer answer,
  // if any, starts on another hosting thread.
  if ((flags & kChosenWhileDeferred) != 0) {
    if (answer != nullptr) DomainOf(answer)->ResumeAdditionalSchedulable(answer);
    answer = current;
  } else if (after_post) {
    answer = nullptr;
  }
  // All four bits clear together, so the next decision on this thread takes the fast path unless
  // it defers again.
  flags &= ~static_cast<uint32_t>(kDecisionInProgress | kRunningDeferred | kDeferredPending |
                                  kChosenWhileDeferred);
  return answer;
}

// The unit chosen to run in `slot`, descending into child slots and climbing out of exhausted
// ones; null when the root slot has nothing to run.
Schedulable* ChooseInSlot(Schedulable* slot, Schedulable* previous, bool still_runnable) {
  for (;;) {
    // A previous unit not known to be runnable gives up one count and counts as runnable only if
    // the count was positive before: 1 → 0 keeps it runnable, 0 → -1 does not.
    bool flag = still_runnable;
    if (previous != nullptr && !still_runnable) {
      flag = previous->runnable_count.fetch_sub(1, std::memory_order_acq_rel) > 0;
    }
    Schedulable* chosen = slot->managed_scheduler->ScheduleManaged(Slot(slot), previous, flag);
    if (chosen != nullptr) {
      // A chosen child slot becomes the slot of the next round, with no previous unit; only an
      // executable unit ends the descent.
      chosen->managing_slot = slot;
      if (chosen->type == Schedulable::kExecutable) return chosen;
      slot = chosen;
      previous = nullptr;
      still_runnable = false;
      continue;
    }
    if (slot->scheduler != nullptr) {
      // An exhausted child slot: its parent's scheduler chooses next.
      Schedulable* parent = slot->managing_slot;
      if (parent == nullptr) return nullptr;
      slot->managing_slot = nullptr;
      // The exhausted slot becomes the parent's previous unit, and with still_runnable false the
      // next round takes one count off it.
      previous = slot;
      slot = parent;
      still_runnable = false;
      continue;
    }
    // The root slot chose nothing. A positive count means a post arrived meanwhile, so the slot is
    // asked again. Example: count 1 drops to 0 and the loop retries; an empty retry drops 0 to -1
    // and returns null, leaving the slot idle.
    if (slot->runnable_count.fetch_sub(1, std::memory_order_acq_rel) <= 0) return nullptr;
    previous = nullptr;
    still_runnable = false;
  }
}

}  // namespace

void Downcalls::Post(Schedulable* unit) {
  ScopedDisableRescheduling disable;
  // The posting thread keeps its own unit, so any unit this chooses must start elsewhere.
  Schedulable* chosen = HierarchicalPostAndSchedule(unit, 1);
  if (chosen != nullptr) DomainOf(chosen)->ResumeAdditionalSchedulable(chosen);
}

bool Downcalls::UserSchedule(bool yield, KernelTimeout timeout) {
  // A pending donation candidate is posted the normal way first, because this thread now gives up
  // its unit instead of donating.
  DomainThreadDonator::AbortPendingDonations();
  ScopedDisableRescheduling disable;
  Schedulable* prev = CurrentSchedulable();
  ABSL_RAW_CHECK(prev != nullptr, "UserSchedule outside a scheduling domain");
  ABSL_RAW_CHECK(prev->managing_slot != nullptr, "Attempt to reschedule without a slot (inside PBR?).");
  Domain* domain = DomainOf(prev);
  domain->EnteringScheduler(prev);
  Schedulable* next = ScheduleNext(prev, yield);
  // Nothing was chosen: the thread blocks until prev is chosen again or the timeout passes.
  if (next == nullptr) return domain->BlockCurrent(prev, timeout);
  // prev chose itself, for example a yield with nothing else queued, and keeps running without a
  // swap.
  if (next == prev) return true;
  return domain->SwapCurrent(prev, next, timeout);
}

Schedulable* Downcalls::ScheduleNext(Schedulable* current, bool still_runnable) {
  // Opens a decision; FinishDecision closes it on every return path below.
  CurrentRecord()->flags |= kDecisionInProgress;
  Schedulable* slot;
  Schedulable* previous;
  if (current->type == Schedulable::kSlot) {
    slot = current;
    previous = nullptr;
  } else {
    slot = current->managing_slot;
    previous = current;
  }
  Domain* domain = DomainOf(slot);
  // A pending root schedule makes a unit in a nested slot release slots upward first. With level 0
  // the climb stops only where a scheduler keeps a slot that has no parent or whose managed
  // scheduler has depth 0 or less.
  if (domain->TakePendingRootSchedule() && slot->managed_scheduler != domain->root_scheduler()) {
    Schedulable* stopped =
        HierarchicalStopRunning(previous != nullptr ? previous : slot, still_runnable, 0);
    if (stopped == nullptr) return FinishDecision(nullptr, false);
    // The kept slot sits under another slot, so choose there with the kept slot as a
    // still-runnable previous unit; a topmost slot is chosen in directly.
    if (stopped->managing_slot != nullptr) {
      slot = stopped->managing_slot;
      previous = stopped;
      still_runnable = true;
    } else {
      slot = stopped;
      previous = nullptr;
    }
  } else if (previous != nullptr) {
    // The current unit leaves its slot before the choice, so the slot is free for whatever is
    // chosen.
    previous->managing_slot = nullptr;
  }
  return FinishDecision(ChooseInSlot(slot, previous, still_runnable), false);
}

Schedulable* Downcalls::HierarchicalStopRunning(Schedulable* unit, bool still_runnable,
                                                int level) {
  Schedulable* slot = unit->managing_slot;
  unit->managing_slot = nullptr;
  bool flag = still_runnable;
  // As in ChooseInSlot, a unit not known to be runnable gives up one count and stays runnable only
  // if the count was positive.
  if (!flag) flag = unit->runnable_count.fetch_sub(1, std::memory_order_acq_rel) > 0;
  while (slot != nullptr) {
    Schedulable* parent = slot->managing_slot;
    slot->managing_slot = nullptr;
    // Each slot on the way up also gives up one count, taken back below if its scheduler keeps it
    // in use.
    const bool slot_runnable = slot->runnable_count.fetch_sub(1, std::memory_order_acq_rel) > 0;
    // True means the scheduler still uses this slot, so its count is restored. The climb then
    // stops at a topmost slot or once the managed scheduler's depth is at most `level`,
    // reattaching the slot. Otherwise the slot reports to its parent as runnable.
    if (unit->scheduler->StopRunning(Slot(slot), unit, flag)) {
      slot->runnable_count.fetch_add(1, std::memory_order_acq_rel);
      if (parent == nullptr || level >= slot->managed_scheduler->depth()) {
        slot->managing_slot = parent;
        return slot;
      }
      flag = true;
    } else {
      // The scheduler let the slot go; its parent learns whether the slot's own count had been
      // positive.
      flag = slot_runnable;
    }
    unit = slot;
    slot = parent;
  }
  // Every slot up to the top was released.
  return nullptr;
}

Schedulable* Downcalls::HierarchicalPostAndSchedule(Schedulable* unit, int32_t count) {
  CurrentRecord()->flags |= kDecisionInProgress;
  Schedulable* answer = nullptr;
  while (unit != nullptr) {
    const int32_t old = unit->runnable_count.fetch_add(count, std::memory_order_acq_rel);
    // The sum is wrapped through uint32_t so that it cannot overflow as a signed value.
    const int32_t now = static_cast<int32_t>(static_cast<uint32_t>(old) +
                                             static_cast<uint32_t>(count));
    // Only a rise from negative to non-negative needs a decision. Example: an idle unit at -1
    // posted with 1 reaches 0 and goes on, while a unit already at 0 just keeps the extra count.
    if (old >= 0 || now < 0) break;
    // A unit without a scheduler is a root slot: choose what runs inside it.
    if (unit->scheduler == nullptr) {
      answer = ScheduleNext(unit, false);
      break;
    }
    // The climb continues with the unit Wake returns, adding one count each time; null ends it.
    unit = unit->scheduler->Wake(unit);
    count = 1;
  }
  return FinishDecision(answer, true);
}

void Downcalls::RunWhenSchedulingAllowed(void (*function)(void*), void* argument) {
  SchedulingRecord* record = CurrentRecordIfIdentity();
  // Deferred only while a decision is in progress on this thread; without a record, or outside a
  // decision, it runs at once.
  if (record != nullptr && (record->flags & kDecisionInProgress) != 0) {
    record->flags |= kDeferredPending;
    ThreadLocal_rwsa_list::pointer()->push_back(QueuedFunction{function, argument});
    return;
  }
  ScopedDisableRescheduling disable;
  function(argument);
}

Schedulable* Downcalls::DomainObservedBlocking(Schedulable* unit) {
  ScopedDisableRescheduling disable;
  // Adds the block offset, which DomainObservedWakeup expects to see as a count below
  // kSynchronizeBlockMinCount. ScheduleNext then takes one more count off and picks a replacement.
  unit->runnable_count.fetch_add(kSynchronizeBlockAdd, std::memory_order_acq_rel);
  return ScheduleNext(unit, false);
}

Schedulable* Downcalls::DomainObservedWakeup(Schedulable* woken) {
  ScopedDisableRescheduling disable;
  // A count at or above kSynchronizeBlockMinCount means no DomainObservedBlocking preceded this
  // wakeup.
  ABSL_RAW_CHECK(woken->runnable_count.load(std::memory_order_relaxed) < kSynchronizeBlockMinCount, "unmatched DomainObservedWakeup()");
  return HierarchicalPostAndSchedule(woken, kSynchronizeWakeAdd);
}

Schedulable* Downcalls::DomainObservedTimeout(Schedulable* unit) {
  ScopedDisableRescheduling disable;
  return HierarchicalPostAndSchedule(unit, 1);
}

void DomainThreadDonator::StartRegion() {
  DonationCandidate& donation_candidate = *ThreadLocal_donation_candidate::pointer();
  // Dies if a region is already open on this thread, with or without a candidate.
  CHECK(donation_candidate.get() == nullptr);
  donation_candidate.word = 1;
}

void DomainThreadDonator::FinishRegion() {
  DonationCandidate& donation_candidate = *ThreadLocal_donation_candidate::pointer();
  const uintptr_t word = donation_candidate.word;
  // Cleared before donating, so code run during the donation can open a new region, and
  // AbortPendingDonations finds nothing to post.
  donation_candidate.word = 0;
  if (word > 1) AttemptDonation(reinterpret_cast<Schedulable*>(word));
}

bool DomainThreadDonator::HaveCandidate() {
  const DonationCandidate* donation_candidate = ThreadLocal_donation_candidate::pointer_no_alloc();
  // A null pointer from pointer_no_alloc counts as no region.
  return donation_candidate != nullptr && donation_candidate->word > 1;
}

bool DomainThreadDonator::ConsiderDonatingTo(Schedulable* unit) {
  DonationCandidate& donation_candidate = *ThreadLocal_donation_candidate::pointer();
  // Only an open region without a candidate accepts one, so a second candidate in the same region
  // is refused.
  if (donation_candidate.word != 1) return false;
  Schedulable* current = CurrentSchedulable();
  // Donation stays inside the current unit's domain, and a thread hosting no unit never donates.
  if (current == nullptr || DomainOf(unit) != DomainOf(current)) return false;
  donation_candidate.word = reinterpret_cast<uintptr_t>(unit);
  return true;
}

void DomainThreadDonator::AbortPendingDonations() {
  DonationCandidate* donation_candidate = ThreadLocal_donation_candidate::pointer_no_alloc();
  if (donation_candidate == nullptr || donation_candidate->word <= 1) return;
  Schedulable* candidate = reinterpret_cast<Schedulable*>(donation_candidate->word);
  // The region stays open without a candidate, so a later ConsiderDonatingTo can record another
  // unit.
  donation_candidate->word = 1;
  Downcalls::Post(candidate);
}

bool DomainThreadDonator::AttemptDonation(Schedulable* recipient) {
  ScopedDisableRescheduling disable;
  Schedulable* const current = CurrentSchedulable();
  Domain* const domain = DomainOf(current);
  // Holds at most three units. Without a donation: one each from the post, the block and the wake.
  // After a donation: one from blocking the recipient and one from waking the donor.
  Schedulable* chosen[3];
  int chosen_count = 0;
  // Example: with the donor in the only slot and the recipient idle, posting only queues the
  // recipient (null). Blocking the donor then lets the slot choose the recipient, so chosen holds
  // just the recipient.
  if (Schedulable* a = Downcalls::HierarchicalPostAndSchedule(recipient, 1)) chosen[chosen_count++] = a;
  if (Schedulable* b = Downcalls::DomainObservedBlocking(current)) chosen[chosen_count++] = b;

  int recipient_index = -1;
  for (int i = 0; i < chosen_count; ++i) {
    if (chosen[i] == recipient) recipient_index = i;
  }
  DomainFunctor functor;
  bool donated = false;
  // The recipient must have been chosen by one of the two decisions and the domain must fill
  // `functor`; otherwise the donor is simply woken below.
  if (recipient_index >= 0 && domain->DonateHostingThread(current, recipient, &functor)) {
    // With two units chosen, the one that is not the recipient starts on another hosting thread.
    if (chosen_count == 2) domain->ResumeAdditionalSchedulable(chosen[1 - recipient_index]);
    chosen_count = 0;
    Domain::SetCurrentThreadSchedulable(recipient);
    const absl::string_view fiber_name = thread::InternalGetCurrentFiberName();
    SchedulingRecord* record = CurrentRecord();
    // Undoes this function's own ScopedDisableRescheduling while the recipient runs, so it sees
    // its donor's depth.
    --record->scheduling_disabled_depth;
    functor.Run();
    ++record->scheduling_disabled_depth;
    // Restores the donor's fiber name and unit, which the recipient may have changed.
    thread::InternalSetCurrentFiberName(fiber_name);
    Domain::SetCurrentThreadSchedulable(current);
    // The recipient leaves its slot as if blocked before it is deleted; a unit chosen in its place
    // is kept.
    Schedulable* after = Downcalls::DomainObservedBlocking(recipient);
    DeleteSchedulable(recipient);
    if (after != nullptr) chosen[chosen_count++] = after;
    donated = true;
  }
  // The donor, blocked above, is woken in every case; in the example it is chosen again and ends
  // last in the list.
  if (Schedulable* woken = Downcalls::DomainObservedWakeup(current)) chosen[chosen_count++] = woken;
  // All but the last chosen unit start on other hosting threads. The last one runs on this thread,
  // and when it is the donor nothing more happens.
  for (int i = 0; i + 1 < chosen_count; ++i) domain->ResumeAdditionalSchedulable(chosen[i]);
  if (chosen_count == 0) {
    domain->BlockCurrent(current, KernelTimeout::Never());
  } else if (chosen[chosen_count - 1] != current) {
    domain->SwapCurrent(current, chosen[chosen_count - 1], KernelTimeout::Never());
  }
  return donated;
}

}  // namespace scheduling
}  // namespace base
