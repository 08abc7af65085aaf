// The per-thread scheduling record that the synchronisation hooks (base/scheduling/hooks.h) and
// the scheduling downcalls keep for every thread with a synchronisation identity: the unit the
// thread hosts, the rescheduling-disabled, potentially-blocking and static-guard depths and the
// flags of a scheduling decision in progress.
//
// The synchronisation library's identity has no room for these fields, so they live in a
// per-thread variable of ours; a process-wide table maps identities to records so that another
// thread's post hook can find the unit an identity hosts. The table is consulted only while some
// thread hosts a unit, so threads outside every domain pay one counter load.
//
// Everything here is for the scheduling layer and its tests.
#ifndef BASE_SCHEDULING_THREAD_STATE_H_
#define BASE_SCHEDULING_THREAD_STATE_H_

#include <time.h>

#include <atomic>
#include <cstdint>

#include "absl/base/internal/spinlock.h"
#include "base/scheduling/absl_sync_internal.h"

namespace base {
namespace scheduling {

class Schedulable;

// Bits of `SchedulingRecord::flags`.
enum SchedulingFlag : uint32_t {
  kDecisionInProgress = 1,
  kRunningDeferred = 2,
  kDeferredPending = 4,
  kChosenWhileDeferred = 8,
};

struct SchedulingRecord {
  SchedulingRecord();
  ~SchedulingRecord();

  ThreadIdentity* identity = nullptr;
  // Written under `schedulable_lock`; other threads' post hooks read it under the same lock.
  std::atomic<Schedulable*> schedulable{nullptr};
  absl::base_internal::SpinLock schedulable_lock;
  int scheduling_disabled_depth = 0;
  int potentially_blocking_depth = 0;
  uint32_t flags = 0;
  int static_guard_depth = 0;
};

// The calling thread's record, or null when the thread has no identity. Made on first use.
SchedulingRecord* CurrentRecordIfIdentity();
// The calling thread's record, making its identity first if needed.
SchedulingRecord* CurrentRecord();
// The unit the calling thread hosts, or null.
Schedulable* CurrentSchedulable();
// Lists the calling thread's record so that `RecordOf` finds it from its identity.
void RegisterRecordForPosts(SchedulingRecord* record);
// The record of the thread that owns `identity`, or null when it hosts nothing and never did.
SchedulingRecord* RecordOf(ThreadIdentity* identity);

// Disables rescheduling on the calling thread for the object's lifetime (only when the thread
// has an identity).
class ScopedDisableRescheduling {
 public:
  ScopedDisableRescheduling();
  ScopedDisableRescheduling(const ScopedDisableRescheduling&) = delete;
  ScopedDisableRescheduling& operator=(const ScopedDisableRescheduling&) = delete;
  ~ScopedDisableRescheduling();

 private:
  bool disabled_;
};

// The system calls the hooks make, replaceable by tests.
struct SystemCalls {
  int (*nanosleep)(const struct timespec* request, struct timespec* remaining);
  int (*sched_yield)();
};
// Installs `calls` (the real ones when null) and returns the previous set.
SystemCalls SetSystemCallsForTesting(const SystemCalls* calls);
const SystemCalls& CurrentSystemCalls();

}  // namespace scheduling
}  // namespace base

#endif  // BASE_SCHEDULING_THREAD_STATE_H_
