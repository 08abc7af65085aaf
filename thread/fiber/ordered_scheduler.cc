/*
 * Implements OrderedScheduler. It keeps a singly linked run queue threaded through each
 * schedulable's `next`, a stack of free slots, and two counters: active_ (slots handed out) and
 * runnable_ (schedulables queued or running). Wake queues a schedulable and, while slots remain,
 * hands one back to start it. ScheduleManaged and StopRunning decide what a slot does after its
 * schedulable yields or finishes. Each of these three runs as one critical section on lock_.
 */
#include "thread/fiber/ordered_scheduler.h"

namespace thread {

OrderedScheduler::OrderedScheduler(Ordering ordering, base::scheduling::Domain* domain)
    : Scheduler(domain), ordering_(ordering) {
  MakeSlots();
}

OrderedScheduler::OrderedScheduler(Ordering ordering, base::scheduling::Scheduler* parent,
                                   int slots)
    : Scheduler(parent, slots), ordering_(ordering) {
  MakeSlots();
}

OrderedScheduler::~OrderedScheduler() {
  for (Slot slot : free_slots_) DeleteManagingSlot(slot);
}

void OrderedScheduler::MakeSlots() {
  for (int i = 0; i < num_slots(); ++i) free_slots_.push_back(NewManagingSlot());
}

void OrderedScheduler::Append(Schedulable* managed) {
  managed->next = nullptr;
  if (head_ == nullptr) {
    head_ = tail_ = managed;
  } else {
    tail_->next = managed;
    tail_ = managed;
  }
}

void OrderedScheduler::Enqueue(Schedulable* managed) {
  // LIFO puts a woken schedulable at the head, so the newest runs next. An empty queue goes
  // through Append so tail_ is set as well.
  if (ordering_ == Ordering::kFIFO || head_ == nullptr) {
    Append(managed);
    return;
  }
  managed->next = head_;
  head_ = managed;
}

base::scheduling::Schedulable* OrderedScheduler::PopHead() {
  Schedulable* head = head_;
  if (head == nullptr) return nullptr;
  head_ = head->next;
  // Clearing tail_ when the queue empties keeps Append from linking onto a popped node.
  if (head_ == nullptr) tail_ = nullptr;
  head->next = nullptr;
  return head;
}

bool OrderedScheduler::KeepSlotAfterStop(Slot slot) {
  // If runnable_ exceeded active_ before the decrement, a queued schedulable is waiting for a
  // slot, so this slot stays to run it. Example: active 2, runnable 3 keeps the slot; active 2,
  // runnable 2 frees it and leaves active at 1.
  const int runnable_before = runnable_--;
  if (runnable_before > active_) return true;
  free_slots_.push_back(slot);
  --active_;
  return false;
}

base::scheduling::Schedulable* OrderedScheduler::Wake(Schedulable* managed) {
  Schedulable* slot = nullptr;
  auto wake = [&] {
    Enqueue(managed);
    ++runnable_;
    // With every slot in use, `managed` only waits in the queue and null is returned.
    if (active_ < num_slots()) {
      ++active_;
      slot = free_slots_.back().get();
      free_slots_.pop_back();
    }
  };
  lock_.Execute(wake);
  return slot;
}

base::scheduling::Schedulable* OrderedScheduler::ScheduleManaged(Slot slot, Schedulable* current,
                                                                 bool still_runnable) {
  Schedulable* next = nullptr;
  auto schedule = [&] {
    if (current == nullptr) {
      next = PopHead();
    } else if (still_runnable) {
      // A still-runnable schedulable keeps running when nothing is queued; otherwise it rotates to
      // the tail in both orderings.
      if (head_ == nullptr) {
        next = current;
      } else {
        next = PopHead();
        Append(current);
      }
    } else if (KeepSlotAfterStop(slot)) {
      next = PopHead();
    }
  };
  lock_.Execute(schedule);
  return next;
}

bool OrderedScheduler::StopRunning(Slot slot, Schedulable* current, bool still_runnable) {
  bool keep = true;
  auto stop = [&] {
    if (still_runnable) {
      // A still-runnable schedulable keeps no slot here; it is queued at the tail and `keep` stays
      // true.
      Append(current);
    } else {
      keep = KeepSlotAfterStop(slot);
    }
  };
  lock_.Execute(stop);
  return keep;
}

base::scheduling::Scheduler* NewRootFIFOScheduler(base::scheduling::Domain* domain) {
  return new OrderedScheduler(Ordering::kFIFO, domain);
}

base::scheduling::Scheduler* NewChildFIFOScheduler(base::scheduling::Scheduler* parent,
                                                   int slots) {
  return new OrderedScheduler(Ordering::kFIFO, parent, slots);
}

base::scheduling::Scheduler* NewChildLIFOScheduler(base::scheduling::Scheduler* parent,
                                                   int slots) {
  return new OrderedScheduler(Ordering::kLIFO, parent, slots);
}

}  // namespace thread
