/*
 * Runs managed schedulables in order of arrival number on at most `num_slots()` slots at a time:
 * each newly admitted item takes the next number, and a min-heap on that number picks what a slot
 * runs next. With an admission limit, an item that arrives after the limit is used up waits in
 * `held_`, and each deleted admitted item passes its admission to the oldest held entry. Slots
 * woken here by a child scheduler form a group that shares one arrival number and one admission,
 * listed through `next` from the child's `parent_private`. State is changed inside
 * `lock_.Execute`, and any slot that must start is started only after the lock is left.
 */
#include "thread/fiber/arrival_order_scheduler.h"

#include <algorithm>

#include "absl/base/internal/raw_logging.h"

namespace thread {
namespace internal {
namespace {

using base::scheduling::Schedulable;

// Orders the run heap so that its front is the smallest arrival number.
bool ArrivesLater(const Schedulable* a, const Schedulable* b) { return a->arrival > b->arrival; }

// The group of slots that a child scheduler has woken here: a list through `next`, whose head
// is kept in the child's word private to its parent.
Schedulable*& GroupHead(Schedulable* slot) { return slot->managed_scheduler->parent_private; }

// Walks the group list to the link that points at `slot` and unlinks it; `next` is cleared even if
// `slot` was not in the list.
void RemoveFromGroup(Schedulable* slot) {
  Schedulable** link = &GroupHead(slot);
  while (*link != nullptr && *link != slot) link = &(*link)->next;
  if (*link == slot) *link = slot->next;
  slot->next = nullptr;
}

}  // namespace

// A limit of -1 means none: `admissions_left_` then stays at -1, since it is only decremented when
// positive and so never reaches 0.
ArrivalOrderScheduler::ArrivalOrderScheduler(base::scheduling::Domain* domain,
                                             const ArrivalOrderSchedulerOptions& options)
    : Scheduler(domain), has_limit_(options.admission_limit() != -1),
      admissions_left_(options.admission_limit()) {
  MakeSlots();
}

ArrivalOrderScheduler::ArrivalOrderScheduler(base::scheduling::Scheduler* parent, int slots,
                                             const ArrivalOrderSchedulerOptions& options)
    : Scheduler(parent, slots), has_limit_(options.admission_limit() != -1),
      admissions_left_(options.admission_limit()) {
  MakeSlots();
}

ArrivalOrderScheduler::~ArrivalOrderScheduler() {
  ABSL_RAW_CHECK(active_slots_ == 0, "scheduler not idle");
  ABSL_RAW_CHECK(held_.empty(), "remaining held elements");
  // Only free slots are deleted here; the checks above require that no slot is still in use.
  for (Slot slot : free_slots_) DeleteManagingSlot(slot);
}

void ArrivalOrderScheduler::MakeSlots() {
  for (int i = 0; i < num_slots(); ++i) free_slots_.push_back(NewManagingSlot());
}

void ArrivalOrderScheduler::PushHeap(Schedulable* managed) {
  run_heap_.push_back(managed);
  // `ArrivesLater` as the comparator turns the standard max-heap into a min-heap on arrival
  // number.
  std::push_heap(run_heap_.begin(), run_heap_.end(), &ArrivesLater);
}

Schedulable* ArrivalOrderScheduler::PopHeap() {
  if (run_heap_.empty()) return nullptr;
  std::pop_heap(run_heap_.begin(), run_heap_.end(), &ArrivesLater);
  Schedulable* first = run_heap_.back();
  run_heap_.pop_back();
  return first;
}

bool ArrivalOrderScheduler::Admit(Schedulable* managed) {
  // A nonzero arrival means the item was admitted before, for example when it wakes again after
  // blocking.
  if (managed->arrival != 0) return true;
  if (managed->type == Schedulable::kSlot) {
    Schedulable*& head = GroupHead(managed);
    Schedulable* const previous_head = head;
    // The new slot becomes the group's head, so the list runs from the newest member to the first.
    managed->next = previous_head;
    head = managed;
    if (previous_head != nullptr) {
      // A member of a group joins its group: admitted with it, or held with it.
      managed->arrival = previous_head->arrival;
      // The head's arrival of 0 means the group is held; this member is then held with it and is
      // not added to `held_` itself.
      return managed->arrival != 0;
    }
  }
  // With the limit used up, the item waits with arrival 0 until `AdmissionStep` admits it.
  if (admissions_left_ == 0) {
    held_.push_back(managed);
    return false;
  }
  if (admissions_left_ > 0) --admissions_left_;
  managed->arrival = next_arrival_++;
  return true;
}

Schedulable* ArrivalOrderScheduler::MakeRunnable(Schedulable* managed) {
  PushHeap(managed);
  ++runnable_;
  // Returns a slot only while fewer than `num_slots()` are active; with 2 slots both active, the
  // item waits in the heap for a running slot.
  if (active_slots_ >= num_slots()) return nullptr;
  ++active_slots_;
  Schedulable* slot = free_slots_.back().get();
  free_slots_.pop_back();
  return slot;
}

Schedulable* ArrivalOrderScheduler::Wake(Schedulable* managed) {
  Schedulable* slot = nullptr;
  auto wake = [&] {
    // A held item gets no slot and is not put on the heap.
    if (Admit(managed)) slot = MakeRunnable(managed);
  };
  lock_.Execute(wake);
  return slot;
}

bool ArrivalOrderScheduler::KeepSlotAfterStop(Slot slot) {
  // The slot is kept while more items were runnable than slots active: runnable 3 with 2 active
  // keeps it, and runnable 2 with 2 active frees it.
  const int runnable_before = runnable_--;
  if (runnable_before > active_slots_) return true;
  free_slots_.push_back(slot);
  --active_slots_;
  return false;
}

Schedulable* ArrivalOrderScheduler::ScheduleManaged(Slot slot, Schedulable* current,
                                                    bool still_runnable) {
  Schedulable* next = nullptr;
  auto schedule = [&] {
    // A fresh slot with nothing current takes the earliest arrival.
    if (current == nullptr) {
      next = PopHeap();
    } else if (still_runnable) {
      // With nothing else waiting, the current item keeps running without a trip through the heap;
      // otherwise it runs again only if its arrival is still the earliest.
      if (run_heap_.empty()) {
        next = current;
      } else {
        PushHeap(current);
        next = PopHeap();
      }
    } else if (KeepSlotAfterStop(slot)) {
      // May return null if the heap is empty.
      next = PopHeap();
    }
  };
  lock_.Execute(schedule);
  return next;
}

bool ArrivalOrderScheduler::StopRunning(Slot slot, Schedulable* current, bool still_runnable) {
  bool keep = true;
  auto stop = [&] {
    if (still_runnable) {
      // A still runnable item goes back on the heap and the slot stays, since `keep` stays true.
      PushHeap(current);
    } else {
      keep = KeepSlotAfterStop(slot);
    }
  };
  lock_.Execute(stop);
  return keep;
}

void ArrivalOrderScheduler::AdmissionStep(Schedulable* deleted, std::vector<Slot>* slots_to_start) {
  if (deleted->type == Schedulable::kSlot) {
    RemoveFromGroup(deleted);
    // Another member still carries the group's admission.
    if (GroupHead(deleted) != nullptr) return;  // the group keeps its admission
  }
  if (held_.empty()) {
    // No one is waiting, so the admission goes back to the pool.
    ++admissions_left_;
    return;
  }
  // The admission of the deleted item passes to the oldest held entry, which is why
  // `admissions_left_` stays unchanged on this path.
  Schedulable* member = held_.front();
  held_.pop_front();
  // A held slot was its group's first member; the walk starts at the head so that members added
  // later are admitted too.
  if (member->type == Schedulable::kSlot) member = GroupHead(member);
  const int64_t arrival = next_arrival_++;
  // A non-slot item runs the loop once; a group gives all its members the same arrival number.
  for (; member != nullptr; member = member->type == Schedulable::kSlot ? member->next : nullptr) {
    member->arrival = arrival;
    PushHeap(member);
    const int runnable_before = runnable_++;
    // A slot starts only while slots remain and the items already runnable fill every active slot:
    // with 2 slots, none active and none runnable, one starts.
    if (active_slots_ < num_slots() && active_slots_ <= runnable_before) {
      ++active_slots_;
      slots_to_start->push_back(free_slots_.back());
      free_slots_.pop_back();
    }
  }
}

void ArrivalOrderScheduler::DeleteManagedSchedulable(Schedulable* managed) {
  // Only admitted items count: a held item that is deleted never took an admission.
  if (has_limit_ && managed->arrival != 0) {
    std::vector<Slot> slots_to_start;
    auto admit = [&] { AdmissionStep(managed, &slots_to_start); };
    lock_.Execute(admit);
    // The collected slots are started after `lock_` is left.
    for (Slot slot : slots_to_start) ScheduleAdditionalSlot(slot);
  }
  Scheduler::DeleteManagedSchedulable(managed);
}

}  // namespace internal

base::scheduling::Scheduler* NewRootArrivalOrderScheduler(
    base::scheduling::Domain* domain, const ArrivalOrderSchedulerOptions& options) {
  return new internal::ArrivalOrderScheduler(domain, options);
}

base::scheduling::Scheduler* NewChildArrivalOrderScheduler(
    base::scheduling::Scheduler* parent, int slots, const ArrivalOrderSchedulerOptions& options) {
  return new internal::ArrivalOrderScheduler(parent, slots, options);
}

}  // namespace thread
