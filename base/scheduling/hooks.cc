/*
 * Routes the synchronisation library's wait, wake, yield and sleep hooks to one of two places. A
 * thread that hosts no unit uses its own waiter; a thread that hosts a unit goes through
 * Downcalls, so its hosting thread passes to another unit. Potentially blocking regions nest per
 * thread through potentially_blocking_depth, and only the outermost start and finish reach the
 * domain, unless rescheduling was disabled at the start. The rescheduling and static-guard depths
 * are plain counters on the thread's SchedulingRecord, so each disable or begin call must be
 * matched on the same thread.
 */
#include "base/scheduling/hooks.h"

#include <errno.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <new>

#include "absl/time/time.h"
#include "base/scheduling/domain.h"
#include "base/scheduling/downcalls.h"
#include "base/scheduling/thread_state.h"

namespace base {
namespace scheduling {
namespace {

// Sleeps shorter than this never touch the domain.
constexpr absl::Duration kPotentiallyBlockingSleep = absl::Microseconds(5);

// The calling thread's record and hosted unit, when it has both.
struct HostedUnit {
  SchedulingRecord* record = nullptr;
  Schedulable* unit = nullptr;
};

HostedUnit CurrentHostedUnit() {
  HostedUnit hosted;
  hosted.unit = CurrentSchedulable();
  // The record is looked up only when a unit is hosted; callers return at once on a null unit.
  if (hosted.unit != nullptr) hosted.record = CurrentRecordIfIdentity();
  return hosted;
}

void SleepWithRetries(absl::Duration duration) {
  // Caps each chunk at int64 max seconds so that it converts to a timespec.
  const absl::Duration kLongestChunk = absl::Seconds(std::numeric_limits<int64_t>::max());
  while (duration > absl::ZeroDuration()) {
    const absl::Duration chunk = std::min(duration, kLongestChunk);
    struct timespec request = absl::ToTimespec(chunk);
    struct timespec remaining;
    // A signal (EINTR) restarts the sleep with the time left; any other failure ends this chunk.
    while (CurrentSystemCalls().nanosleep(&request, &remaining) != 0 && errno == EINTR) {
      request = remaining;
    }
    duration -= chunk;
  }
}

}  // namespace

void StartPotentiallyBlockingRegion() {
  const HostedUnit hosted = CurrentHostedUnit();
  if (hosted.unit == nullptr) return;
  // Only the outermost region acts: depth 0 → 1 goes on, 1 → 2 returns.
  if (hosted.record->potentially_blocking_depth++ != 0) return;
  // With rescheduling disabled the domain is not told. One more disable level is added instead,
  // and FinishPotentiallyBlockingRegion looks for it.
  if (hosted.record->scheduling_disabled_depth < 1) {
    DomainOf(hosted.unit)->DomainStartPotentiallyBlockingRegion(hosted.unit);
  } else {
    ++hosted.record->scheduling_disabled_depth;
  }
}

void FinishPotentiallyBlockingRegion() {
  const HostedUnit hosted = CurrentHostedUnit();
  if (hosted.unit == nullptr) return;
  if (--hosted.record->potentially_blocking_depth != 0) return;
  // A start at depth 1 raised the depth to 2, which the else branch lowers again. A start at depth
  // 0 told the domain, and a finish at 0 or 1 tells it too.
  if (hosted.record->scheduling_disabled_depth < 2) {
    // errno is saved around the domain call, so the caller still sees the value its blocking call
    // left.
    const int saved_errno = errno;
    DomainOf(hosted.unit)->DomainFinishPotentiallyBlockingRegion(hosted.unit);
    errno = saved_errno;
  } else {
    --hosted.record->scheduling_disabled_depth;
  }
}

}  // namespace scheduling
}  // namespace base

using base::scheduling::CurrentRecordIfIdentity;
using base::scheduling::CurrentSchedulable;
using base::scheduling::Downcalls;
using base::scheduling::KernelTimeout;
using base::scheduling::Schedulable;
using base::scheduling::SchedulingRecord;
using base::scheduling::ThreadIdentity;

extern "C" {

void NUVIOx_AbslInternalSleepFor(absl::Duration duration) {
  // Counts the thread as blocked for the whole sleep, whether or not it hosts a unit.
  std::atomic<int>* blocked = base::scheduling::ThreadBlockedCounter();
  if (blocked != nullptr) blocked->fetch_add(1, std::memory_order_relaxed);
  const bool region = duration >= base::scheduling::kPotentiallyBlockingSleep;
  if (region) base::scheduling::StartPotentiallyBlockingRegion();
  base::scheduling::SleepWithRetries(duration);
  if (region) base::scheduling::FinishPotentiallyBlockingRegion();
  if (blocked != nullptr) blocked->fetch_sub(1, std::memory_order_relaxed);
}

void NUVIOx_AbslInternalPerThreadSemInit(ThreadIdentity* identity) {
  // Constructs the waiter in place, in the storage WaiterOf returns; pokes and posts then use it.
  new (base::scheduling::WaiterOf(identity)) base::scheduling::Waiter();
}

void NUVIOx_AbslInternalPerThreadSemPoke(ThreadIdentity* identity) {
  base::scheduling::WaiterOf(identity)->Poke();
}

void NUVIOx_AbslInternalPerThreadSemPost(ThreadIdentity* identity) {
  SchedulingRecord* record = base::scheduling::RecordOf(identity);
  // The check runs first without the lock, so a thread hosting no unit never takes the spinlock.
  if (record != nullptr && record->schedulable.load(std::memory_order_acquire) != nullptr) {
    bool posted = false;
    {
      absl::base_internal::SpinLockHolder hold(&record->schedulable_lock);
      // Read again under the lock, since the unit may have been cleared after the first read; a
      // cleared unit falls through to the waiter.
      Schedulable* unit = record->schedulable.load(std::memory_order_acquire);
      if (unit != nullptr) {
        Downcalls::Post(unit);
        posted = true;
      }
    }
    if (posted) return;
  }
  base::scheduling::WaiterOf(identity)->Post();
}

bool NUVIOx_AbslInternalPerThreadSemWait(KernelTimeout timeout) {
  ThreadIdentity* identity = base::scheduling::GetOrCreateCurrentThreadIdentity();
  const int ticker = identity->ticker.load(std::memory_order_relaxed);
  // The wait stores 0 when it ends, so a ticker of 0 is stored as 1 to mark a wait in progress.
  identity->wait_start.store(ticker == 0 ? 1 : ticker, std::memory_order_relaxed);
  identity->is_idle.store(false, std::memory_order_relaxed);
  std::atomic<int>* blocked = identity->blocked_count_ptr;
  if (blocked != nullptr) blocked->fetch_add(1, std::memory_order_relaxed);

  // A hosted unit gives up its thread without staying runnable until a post or the timeout; a
  // plain thread waits on its waiter.
  const bool woken = CurrentSchedulable() != nullptr
                         ? Downcalls::UserSchedule(false, timeout)
                         : base::scheduling::WaiterOf(identity)->Wait(timeout);

  if (blocked != nullptr) blocked->fetch_sub(1, std::memory_order_relaxed);
  // No allocator here keeps an idle-thread mark, so an idle wait needs no busy mark afterwards.
  identity->is_idle.store(false, std::memory_order_relaxed);
  identity->wait_start.store(0, std::memory_order_relaxed);
  return woken;
}

void NUVIOx_AbslInternalMutexYield() {
  Schedulable* unit = CurrentSchedulable();
  // Yields through the scheduler only when rescheduling is enabled; otherwise the OS thread
  // yields.
  if (unit != nullptr && CurrentRecordIfIdentity()->scheduling_disabled_depth == 0) {
    Downcalls::UserSchedule(true, KernelTimeout::Never());
    return;
  }
  base::scheduling::CurrentSystemCalls().sched_yield();
}

void __vorpex_cxa_guard_acquire_begin() {
  SchedulingRecord* record = CurrentRecordIfIdentity();
  // static_guard_depth stays raised through the whole initialisation and drops only at
  // release_end, while the blocking region covers just the acquire.
  if (record != nullptr) ++record->static_guard_depth;
  base::scheduling::StartPotentiallyBlockingRegion();
}

void __vorpex_cxa_guard_acquire_end() { base::scheduling::FinishPotentiallyBlockingRegion(); }

void __vorpex_cxa_guard_release_end() {
  SchedulingRecord* record = CurrentRecordIfIdentity();
  if (record != nullptr) --record->static_guard_depth;
}

bool __vorpex_disable_rescheduling() {
  SchedulingRecord* record = CurrentRecordIfIdentity();
  // A thread without a record has nothing to disable; false tells the enable call to do nothing.
  if (record == nullptr) return false;
  ++record->scheduling_disabled_depth;
  return true;
}

void __vorpex_enable_rescheduling(bool disabled) {
  // Relies on the matching disable call having found a record on this same thread.
  if (disabled) --CurrentRecordIfIdentity()->scheduling_disabled_depth;
}

}  // extern "C"
