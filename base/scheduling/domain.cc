/*
 * Implements the bookkeeping every concrete domain shares. This covers a process-wide list of
 * constructed domains under one mutex, the single root-scheduler slot, a counter of pending root
 * decisions, and the default handling of potentially blocking regions. Only MarkFullyConstructed
 * adds to the list and the destructor removes from it, so Iterate never sees a domain before it
 * was marked.
 */
#include "base/scheduling/domain.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <vector>

#include "absl/base/const_init.h"
#include "absl/base/internal/raw_logging.h"
#include "absl/synchronization/mutex.h"
#include "base/scheduling/downcalls.h"
#include "base/scheduling/thread_state.h"

void Thread_Fiber_InitMeterly() {}

namespace base {
namespace scheduling {
namespace {

ABSL_CONST_INIT absl::Mutex domain_list_mutex(absl::kConstInit);

// Domains in the order they were marked fully constructed. Made on first use, never freed.
std::vector<Domain*>& DomainList() ABSL_EXCLUSIVE_LOCKS_REQUIRED(domain_list_mutex) {
  static std::vector<Domain*>* const list = new std::vector<Domain*>;
  return *list;
}

}  // namespace

Domain* DomainOf(const Schedulable* schedulable) {
  // A root slot has a null scheduler, so its domain is reached through the scheduler it manages.
  const Scheduler* scheduler =
      schedulable->scheduler != nullptr ? schedulable->scheduler : schedulable->managed_scheduler;
  return scheduler->domain();
}

Domain::Domain(absl::string_view name, int concurrency)
    : name_(name), concurrency_(concurrency) {
  Thread_Fiber_InitMeterly();
}

Domain::~Domain() {
  absl::MutexLock lock(&domain_list_mutex);
  std::vector<Domain*>& list = DomainList();
  // Erase-remove drops this domain. A domain that was never marked is simply not found.
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void Domain::MarkFullyConstructed() {
  absl::MutexLock lock(&domain_list_mutex);
  DomainList().push_back(this);
}

void Domain::Iterate(const std::function<void(const Domain*)>& fn) {
  absl::MutexLock lock(&domain_list_mutex);
  for (const Domain* domain : DomainList()) fn(domain);
}

void Domain::set_root_scheduler(Scheduler* scheduler) {
  ABSL_RAW_CHECK(!root_scheduler_, "domain already has a root scheduler");
  root_scheduler_ = scheduler;
}

void Domain::SetCurrentThreadSchedulable(Schedulable* unit) {
  SchedulingRecord* record = CurrentRecord();
  RegisterRecordForPosts(record);
  absl::base_internal::SpinLockHolder hold(&record->schedulable_lock);
  record->schedulable.store(unit, std::memory_order_release);
}

void Domain::ScheduleNextFromRoot() {
  pending_root_schedules_.fetch_add(1, std::memory_order_acq_rel);
}

bool Domain::TakePendingRootSchedule() {
  int32_t pending = pending_root_schedules_.load(std::memory_order_acquire);
  // Decrements only while the count is positive, so concurrent takers never drive it below zero. A
  // failed exchange reloads pending and retries.
  while (pending > 0) {
    if (pending_root_schedules_.compare_exchange_weak(pending, pending - 1,
                                                      std::memory_order_acq_rel)) {
      return true;
    }
  }
  return false;
}

void Domain::DomainStartPotentiallyBlockingRegion(Schedulable* current) {
  SchedulingRecord* record = CurrentRecordIfIdentity();
  ABSL_RAW_CHECK(record != nullptr, "potentially blocking region on a thread without identity");
  // The depth is raised here and lowered at the end of DomainFinishPotentiallyBlockingRegion, so
  // the two calls must pair on one thread.
  ++record->scheduling_disabled_depth;
  Schedulable* replacement = Downcalls::DomainObservedBlocking(current);
  // When Downcalls returns a replacement unit, a further hosting thread or fiber is started for it
  // while this thread may block.
  if (replacement != nullptr) ResumeAdditionalSchedulable(replacement);
}

void Domain::DomainFinishPotentiallyBlockingRegion(Schedulable* current) {
  Schedulable* next = Downcalls::DomainObservedWakeup(current);
  // Null means the unit has no turn yet, so it parks. A different unit takes over the hosting
  // thread. The same unit simply continues.
  if (next == nullptr) {
    BlockCurrent(current, KernelTimeout::Never());
  } else if (next != current) {
    SwapCurrent(current, next, KernelTimeout::Never());
  }
  --CurrentRecordIfIdentity()->scheduling_disabled_depth;
}

}  // namespace scheduling
}  // namespace base
