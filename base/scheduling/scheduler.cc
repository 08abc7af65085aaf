/*
 * Manages scheduler lifetimes and their slots. A root scheduler is built from a `Domain` and
 * registers itself there; a child takes its parent's domain, one more depth and a reference on the
 * parent, which its destructor drops. Each managed schedulable holds a reference on its scheduler.
 * Deleting a scheduler and posting an additional slot are both deferred through
 * `Downcalls::RunWhenSchedulingAllowed`.
 */
#include "base/scheduling/domain.h"

#include "absl/base/internal/raw_logging.h"
#include "absl/log/check.h"
#include "base/scheduling/downcalls.h"

namespace base {
namespace scheduling {
namespace {

void DeleteScheduler(void* scheduler) { delete static_cast<Scheduler*>(scheduler); }

void PostSlot(void* slot) { Downcalls::Post(static_cast<Schedulable*>(slot)); }

}  // namespace

Scheduler::Scheduler(Domain* domain)
    : domain_(domain), parent_(nullptr), depth_(0), num_slots_(domain->concurrency()) {
  domain->set_root_scheduler(this);
}

Scheduler::Scheduler(Scheduler* parent, int num_slots)
    : domain_(parent->domain()), parent_(parent), depth_(parent->depth() + 1),
      num_slots_(num_slots) {
  // A child may have at most as many slots as its parent.
  CHECK(parent->num_slots() >= num_slots_);
  parent->Ref();
}

Scheduler::~Scheduler() {
  if (parent_ != nullptr) parent_->Unref();
}

void Scheduler::Unref() {
  // `fetch_sub` returns the previous count, so 1 means this call dropped the last reference.
  if (ref_count_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    Downcalls::RunWhenSchedulingAllowed(&DeleteScheduler, this);
  }
}

void Scheduler::Orphan() {
  orphaned_ = true;
  NotifyOrphaned();
  Unref();
}

// Defers deletion just as the last `Unref` does, without looking at the count.
void Scheduler::Release() { Downcalls::RunWhenSchedulingAllowed(&DeleteScheduler, this); }

Schedulable* Scheduler::NewManagedSchedulable(Schedulable::Type type) {
  Ref();
  return new Schedulable(this, type);
}

void Scheduler::DeleteManagedSchedulable(Schedulable* managed) {
  delete managed;
  Unref();
}

Slot Scheduler::NewManagingSlot() {
  // A child's slot is managed by the parent and holds a reference on it. A root slot has a null
  // scheduler, so `DeleteSchedulable` deletes it directly.
  Schedulable* slot = parent_ != nullptr ? parent_->NewManagedSchedulable(Schedulable::kSlot)
                                         : new Schedulable(nullptr, Schedulable::kSlot);
  slot->managed_scheduler = this;
  return Slot(slot);
}

void Scheduler::DeleteManagingSlot(Slot slot) { DeleteSchedulable(slot.get()); }

void Scheduler::ScheduleAdditionalSlot(Slot slot) {
  ABSL_RAW_CHECK(slot.managed_scheduler() == this, "slot does not manage *this");
  Downcalls::RunWhenSchedulingAllowed(&PostSlot, slot.get());
}

// Managed schedulables go back through their scheduler, so its reference count drops as they are
// deleted.
void DeleteSchedulable(Schedulable* schedulable) {
  if (schedulable->scheduler != nullptr) {
    schedulable->scheduler->DeleteManagedSchedulable(schedulable);
  } else {
    delete schedulable;
  }
}

}  // namespace scheduling
}  // namespace base
