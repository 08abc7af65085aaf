/*
 * Tests the synchronisation hooks with the system calls faked. `SetUp` installs sleep and yield
 * fakes that record into a global `FakeCalls`, and `TearDown` puts the real calls back. Each test
 * runs either on a thread outside every domain or on a thread that `AsHostedUnit` turns into the
 * host of a running unit of a `RecordingDomain`. The tests then compare the fake's records and the
 * domain's counters with the fields of the thread's scheduling record.
 */
#include "base/scheduling/hooks.h"

#include <errno.h>
#include <time.h>

#include <atomic>
#include <thread>
#include <vector>

#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "base/scheduling/domain.h"
#include "base/scheduling/test_domain.h"
#include "base/scheduling/thread_state.h"
#include "gtest/gtest.h"

namespace base {
namespace scheduling {
namespace {

// Fake system calls: sleeps return at once (the first one interrupted when asked) and are
// recorded together with the blocked counter seen during them.
struct FakeCalls {
  std::vector<absl::Duration> sleeps;
  std::vector<int> blocked_during_sleep;
  // While set, each fake sleep records this counter's value; a null pointer records -1 instead.
  std::atomic<int>* blocked = nullptr;
  // When true, only the first fake sleep fails with EINTR, reporting 700 ms less than requested as
  // remaining.
  bool interrupt_first = false;
  int yields = 0;
};
// Global because the fakes are plain function pointers with no argument slot. It is valid only
// between `SetUp` and `TearDown`.
FakeCalls* fake = nullptr;

// Example of the interruption: a 2 s request records 2 s, sets `*remaining` to 1.3 s and returns
// -1 with EINTR. Every other call returns 0 at once without sleeping.
int FakeNanosleep(const struct timespec* request, struct timespec* remaining) {
  fake->sleeps.push_back(absl::DurationFromTimespec(*request));
  fake->blocked_during_sleep.push_back(fake->blocked != nullptr ? fake->blocked->load() : -1);
  if (fake->interrupt_first && fake->sleeps.size() == 1) {
    *remaining = absl::ToTimespec(absl::DurationFromTimespec(*request) - absl::Milliseconds(700));
    errno = EINTR;
    return -1;
  }
  return 0;
}

// Counts the call and never gives up the processor.
int FakeSchedYield() {
  ++fake->yields;
  return 0;
}

class HooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = &calls_;
    // A local is enough here, because `SetSystemCallsForTesting` copies `*calls` into its own
    // global.
    const SystemCalls replacement{&FakeNanosleep, &FakeSchedYield};
    SetSystemCallsForTesting(&replacement);
  }
  void TearDown() override {
    // Null reinstalls the real `nanosleep` and `sched_yield`, so later tests and code see the real
    // calls.
    SetSystemCallsForTesting(nullptr);
    fake = nullptr;
  }

  FakeCalls calls_;
};

// Runs `fn` on a new thread that hosts a running unit of `domain`, then cleans up.
template <typename Fn>
void AsHostedUnit(RecordingDomain* domain, Fn fn) {
  // The lambda captures by reference, which holds because `join` ends the thread before this
  // function returns. A fresh thread keeps the hosting state out of the test thread's record.
  std::thread([&] {
    // Heap-allocated because `Release` deletes it through `DeleteScheduler`. Built from the
    // domain, it becomes the root scheduler, so the slot made next has no parent scheduler.
    auto* scheduler = new FifoScheduler(domain);
    Schedulable* slot = scheduler->NewManagingSlot().get();
    // `Wake` returns this slot, so units woken by a post are posted to it.
    scheduler->slot = slot;
    // `RecordingDomain` builds the unit through `NewManagedSchedulable`, which takes a reference
    // on the scheduler. No function is given, because the thread runs `fn` itself.
    Schedulable* unit = domain->CreateExecutableSchedulable(scheduler, nullptr, nullptr);
    // Running: the unit and its slot are runnable and the unit occupies the slot.
    unit->runnable_count = 0;
    slot->runnable_count = 0;
    unit->managing_slot = slot;
    Domain::SetCurrentThreadSchedulable(unit);
    fn(unit);
    // The current schedulable is cleared before the unit is deleted. Deleting the unit drops its
    // scheduler reference, the slot has no scheduler so it is deleted directly, and `Release` then
    // defers the scheduler's own deletion.
    Domain::SetCurrentThreadSchedulable(nullptr);
    DeleteSchedulable(unit);
    scheduler->DeleteManagingSlot(Slot(slot));
    scheduler->Release();
  }).join();
}

// A thread with an identity but no hosted unit: the post lets the unbounded wait return true at
// once, and the second wait, with nothing posted, returns false after its 1 ms deadline.
TEST_F(HooksTest, OutsideDomainsWaitsAndPostsUseTheWaiter) {
  std::thread([] {
    ThreadIdentity* self = GetOrCreateCurrentThreadIdentity();
    NUVIOx_AbslInternalPerThreadSemPost(self);
    EXPECT_TRUE(NUVIOx_AbslInternalPerThreadSemWait(KernelTimeout::Never()));
    EXPECT_FALSE(NUVIOx_AbslInternalPerThreadSemWait(
        KernelTimeout(absl::Now() + absl::Milliseconds(1))))
        << "nothing posted: the wait times out";
    // Both waits have returned, and the identity's `wait_start` must read zero.
    EXPECT_EQ(self->wait_start.load(), 0);
  }).join();
}

TEST_F(HooksTest, OutsideDomainsYieldCallsSchedYieldAndSleepCallsNoDomain) {
  // No unit is hosted, so `region_starts` staying 0 shows that a plain thread's sleep never
  // reaches the domain.
  RecordingDomain domain;
  std::thread([this] {
    std::atomic<int> blocked{0};
    // The sleep hook raises this counter for the length of the sleep, so the fake sees 1 and the
    // check after it sees 0.
    absl::synchronization_internal::PerThreadSem::SetThreadBlockedCounter(&blocked);
    calls_.blocked = &blocked;
    NUVIOx_AbslInternalMutexYield();
    NUVIOx_AbslInternalSleepFor(absl::Seconds(1));
    // Unset before the lambda ends, because `blocked` is local to it.
    absl::synchronization_internal::PerThreadSem::SetThreadBlockedCounter(nullptr);
    EXPECT_EQ(blocked.load(), 0);
  }).join();
  // Checked after `join`, since the thread's calls were recorded into `calls_` through the global
  // `fake`.
  EXPECT_EQ(calls_.yields, 1);
  ASSERT_EQ(calls_.sleeps.size(), 1u);
  EXPECT_EQ(calls_.sleeps[0], absl::Seconds(1));
  EXPECT_EQ(calls_.blocked_during_sleep[0], 1) << "the thread counts as blocked while it sleeps";
  EXPECT_EQ(domain.region_starts, 0);
}

// 2 s is requested and the fake interrupts with 1.3 s left. The hook must sleep again for exactly
// that 1.3 s, giving two recorded sleeps.
TEST_F(HooksTest, InterruptedSleepResumesWithTheTimeLeft) {
  calls_.interrupt_first = true;
  NUVIOx_AbslInternalSleepFor(absl::Seconds(2));
  ASSERT_EQ(calls_.sleeps.size(), 2u);
  EXPECT_EQ(calls_.sleeps[0], absl::Seconds(2));
  EXPECT_EQ(calls_.sleeps[1], absl::Milliseconds(1300));
}

TEST_F(HooksTest, OnlySleepsOfFiveMicrosecondsOrMoreEnterARegion) {
  RecordingDomain domain;
  // Counting only: the base `Domain` region handling is not run, so the slot stays with the unit.
  domain.count_regions_only = true;
  AsHostedUnit(&domain, [&](Schedulable*) {
    // `absl::Duration` counts quarter nanoseconds, so this lies one tick below the 5 µs threshold.
    NUVIOx_AbslInternalSleepFor(absl::Nanoseconds(4999.75));  // 19,999 ticks
    EXPECT_EQ(domain.region_starts, 0);
    NUVIOx_AbslInternalSleepFor(absl::Nanoseconds(5000));  // 20,000 ticks
    EXPECT_EQ(domain.region_starts, 1);
    EXPECT_EQ(domain.region_finishes, 1);
  });
}

TEST_F(HooksTest, NestedStaticGuardsReachTheDomainOnlyAtTheOutermostLevel) {
  RecordingDomain domain;
  domain.count_regions_only = true;
  AsHostedUnit(&domain, [&](Schedulable*) {
    // Both guard depth and disabled depth are read from this record across the sequence below.
    SchedulingRecord* record = CurrentRecordIfIdentity();
    __vorpex_cxa_guard_acquire_begin();
    __vorpex_cxa_guard_acquire_begin();
    EXPECT_EQ(record->static_guard_depth, 2);
    // Each level ends with an `acquire_end` and `release_end` pair. Only the pair that brings the
    // depth back to 0 finishes the region.
    __vorpex_cxa_guard_acquire_end();
    __vorpex_cxa_guard_release_end();
    __vorpex_cxa_guard_acquire_end();
    __vorpex_cxa_guard_release_end();
    EXPECT_EQ(domain.region_starts, 1);
    EXPECT_EQ(domain.region_finishes, 1);
    EXPECT_EQ(record->static_guard_depth, 0);

    // The returned value must be handed back to `__vorpex_enable_rescheduling`, which undoes
    // exactly this disable.
    const bool disabled = __vorpex_disable_rescheduling();
    ASSERT_TRUE(disabled);
    __vorpex_cxa_guard_acquire_begin();
    EXPECT_EQ(record->scheduling_disabled_depth, 2) << "disabled: only the depth moves";
    __vorpex_cxa_guard_acquire_end();
    __vorpex_cxa_guard_release_end();
    EXPECT_EQ(record->scheduling_disabled_depth, 1);
    __vorpex_enable_rescheduling(disabled);
    EXPECT_EQ(record->scheduling_disabled_depth, 0);
    // Still one region: the guard taken while rescheduling was disabled did not start another.
    EXPECT_EQ(domain.region_starts, 1);
  });
}

TEST_F(HooksTest, DefaultRegionHandsTheSlotOverAndTakesItBack) {
  // Without `count_regions_only`, the base `Domain` region code runs and hands the slot over.
  RecordingDomain domain;
  AsHostedUnit(&domain, [&](Schedulable* unit) {
    NUVIOx_AbslInternalSleepFor(absl::Milliseconds(3));
    EXPECT_EQ(domain.region_starts, 1);
    EXPECT_EQ(unit->runnable_count.load(), 0) << "woken after the sleep";
    EXPECT_EQ(CurrentRecordIfIdentity()->scheduling_disabled_depth, 0);
    // The unit came back from the sleep without ever parking through `BlockCurrent`.
    EXPECT_EQ(domain.blocks, 0);
  });
}

TEST_F(HooksTest, PostToAHostingThreadPostsItsUnitAndYieldReschedules) {
  RecordingDomain domain;
  AsHostedUnit(&domain, [&](Schedulable* unit) {
    // The unit and its slot idle: a post makes the unit runnable and runs it in the slot.
    unit->runnable_count = -1;
    unit->managing_slot->runnable_count = -1;
    unit->managing_slot = nullptr;
    // The post targets this thread's own identity, and the hook finds the unit it hosts through
    // that identity.
    NUVIOx_AbslInternalPerThreadSemPost(GetOrCreateCurrentThreadIdentity());
    EXPECT_EQ(unit->runnable_count.load(), 0);
    EXPECT_EQ(domain.resumed.size(), 1u);

    const bool disabled = __vorpex_disable_rescheduling();
    NUVIOx_AbslInternalMutexYield();
    // `fake` points at this test's `calls_`, so this counts calls to the faked `sched_yield`.
    EXPECT_EQ(fake->yields, 1) << "rescheduling disabled: the system yields";
    __vorpex_enable_rescheduling(disabled);
    NUVIOx_AbslInternalMutexYield();
    EXPECT_EQ(fake->yields, 1) << "the unit yields to its domain instead";
  });
}

}  // namespace
}  // namespace scheduling
}  // namespace base
