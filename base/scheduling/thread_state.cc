/*
 * Keeps a lazily made per-thread `SchedulingRecord` and a process-wide, spinlock-guarded map from
 * identity to record, so that another thread can find a record. `registered_records` mirrors the
 * map's size, letting `RecordOf` skip the lock while nothing is registered. Records remove
 * themselves from the map when destroyed. The system call table that tests replace also lives
 * here.
 */
#include "base/scheduling/thread_state.h"

#include <sched.h>
#include <time.h>

#include <atomic>

#include "absl/base/const_init.h"
#include "absl/base/internal/raw_logging.h"
#include "absl/base/internal/spinlock.h"
#include "absl/container/flat_hash_map.h"
#include "base/per_thread.h"

namespace base {
namespace scheduling {
namespace {

// Identity -> record of every thread that ever hosted a unit; entries leave at thread exit.
ABSL_CONST_INIT absl::base_internal::SpinLock registry_lock(
    absl::kConstInit, absl::base_internal::SCHEDULE_KERNEL_ONLY);
// Made on the first `Register` and never freed.
absl::flat_hash_map<ThreadIdentity*, SchedulingRecord*>* registry = nullptr;
std::atomic<int> registered_records{0};

void Register(SchedulingRecord* record) {
  absl::base_internal::SpinLockHolder hold(&registry_lock);
  if (registry == nullptr) registry = new absl::flat_hash_map<ThreadIdentity*, SchedulingRecord*>;
  // `second` is false for an identity already listed. The counter rises only on a real insertion,
  // so it keeps matching the map's size.
  if (registry->emplace(record->identity, record).second) registered_records.fetch_add(1);
}

void Unregister(SchedulingRecord* record) {
  absl::base_internal::SpinLockHolder hold(&registry_lock);
  // `erase` returns how many entries were removed, so a record that was never registered leaves
  // the counter alone.
  if (registry != nullptr && registry->erase(record->identity) != 0) {
    registered_records.fetch_sub(1);
  }
}

SchedulingRecord* NewRecord() { return new SchedulingRecord(); }

PER_THREAD_VARIABLE_MADE_BY(SchedulingRecord, scheduling_record, NewRecord);

int RealSchedYield() { return sched_yield(); }

SystemCalls system_calls = {&::nanosleep, &RealSchedYield};

}  // namespace

// The identity may still be null here; `CurrentRecord` fills it in later.
SchedulingRecord::SchedulingRecord() : identity(CurrentThreadIdentityIfPresent()) {}

SchedulingRecord::~SchedulingRecord() { Unregister(this); }

SchedulingRecord* CurrentRecordIfIdentity() {
  if (CurrentThreadIdentityIfPresent() == nullptr) return nullptr;
  return ThreadLocal_scheduling_record::pointer();
}

SchedulingRecord* CurrentRecord() {
  // The identity is made first so that a record created by the next line captures it. The check
  // after that covers a record made before the thread had an identity.
  GetOrCreateCurrentThreadIdentity();
  SchedulingRecord* record = ThreadLocal_scheduling_record::pointer();
  if (record->identity == nullptr) record->identity = CurrentThreadIdentityIfPresent();
  return record;
}

Schedulable* CurrentSchedulable() {
  if (CurrentThreadIdentityIfPresent() == nullptr) return nullptr;
  // `pointer_no_alloc` keeps a mere query from creating a record.
  const SchedulingRecord* record = ThreadLocal_scheduling_record::pointer_no_alloc();
  return record == nullptr ? nullptr : record->schedulable.load(std::memory_order_acquire);
}

SchedulingRecord* RecordOf(ThreadIdentity* identity) {
  // Fast path: with no registered records, it answers null without taking the lock.
  if (registered_records.load(std::memory_order_acquire) == 0) return nullptr;
  absl::base_internal::SpinLockHolder hold(&registry_lock);
  if (registry == nullptr) return nullptr;
  const auto it = registry->find(identity);
  return it == registry->end() ? nullptr : it->second;
}

void RegisterRecordForPosts(SchedulingRecord* record) { Register(record); }

ScopedDisableRescheduling::ScopedDisableRescheduling() {
  SchedulingRecord* record = CurrentRecordIfIdentity();
  // Remembers whether the depth was raised, so the destructor undoes only that.
  disabled_ = record != nullptr;
  if (disabled_) ++record->scheduling_disabled_depth;
}

ScopedDisableRescheduling::~ScopedDisableRescheduling() {
  // Looks the record up again, so the object must be destroyed on the thread that made it.
  if (disabled_) --CurrentRecordIfIdentity()->scheduling_disabled_depth;
}

SystemCalls SetSystemCallsForTesting(const SystemCalls* calls) {
  const SystemCalls previous = system_calls;
  // Copies `*calls`, so the caller's struct need not outlive the call.
  system_calls = calls != nullptr ? *calls : SystemCalls{&::nanosleep, &RealSchedYield};
  return previous;
}

const SystemCalls& CurrentSystemCalls() { return system_calls; }

}  // namespace scheduling
}  // namespace base
