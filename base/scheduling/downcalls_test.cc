/*
 * Runs each scheduling scenario on a fresh thread, since decision flags, the deferred queue and
 * the donation word are per thread. Each scenario checks the resumes, swaps and blocks recorded by
 * a RecordingDomain, and the FIFO scheduler's queue. The scenarios cover posting into a busy slot,
 * yielding, waking through a child scheduler, deferred functions, balanced block and wake counts,
 * donation and its abort. Domain listing and the misuse cases that stop the process close the
 * file.
 */
#include "base/scheduling/downcalls.h"

#include <string>
#include <thread>
#include <vector>

#include "base/scheduling/domain.h"
#include "base/scheduling/test_domain.h"
#include "base/scheduling/thread_state.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "thread/fiber_name.h"

namespace base {
namespace scheduling {
namespace {

using ::testing::ElementsAre;

// Scheduling state is per thread: each scenario runs on a thread of its own.
template <typename Fn>
void OnFreshThread(Fn fn) {
  // join blocks until the scenario ends, so the test never returns while it still runs.
  std::thread(fn).join();
}

// A domain of concurrency 1 with a FIFO root scheduler, its root slot and two idle units.
struct TwoUnits {
  TwoUnits() {
    scheduler = new FifoScheduler(&domain);
    // The root slot is kept as a raw pointer and also stored on the scheduler.
    slot = scheduler->NewManagingSlot().get();
    scheduler->slot = slot;
    // Both units start idle, with no slot until they are chosen.
    a = domain.CreateExecutableSchedulable(scheduler, nullptr, nullptr);
    b = domain.CreateExecutableSchedulable(scheduler, nullptr, nullptr);
  }
  ~TwoUnits() {
    // The thread's current unit is cleared before a unit it may point to is deleted.
    Domain::SetCurrentThreadSchedulable(nullptr);
    // A scenario that nulls a or b, because a donation deleted it, skips that deletion.
    if (a != nullptr) DeleteSchedulable(a);
    if (b != nullptr) DeleteSchedulable(b);
    // The slot is deleted before the scheduler is released.
    scheduler->DeleteManagingSlot(Slot(slot));
    scheduler->Release();
  }

  RecordingDomain domain;
  FifoScheduler* scheduler;
  Schedulable* slot;
  Schedulable* a;
  Schedulable* b;
};

TEST(DowncallsTest, PostMakesAUnitRunnableAndStartsIt) {
  OnFreshThread([] {
    TwoUnits t;
    // With no current unit on this thread, the chosen unit a is resumed on another hosting thread,
    // and its count rises from idle to 0.
    Downcalls::Post(t.a);
    EXPECT_THAT(t.domain.resumed, ElementsAre(t.a));
    EXPECT_EQ(t.a->managing_slot, t.slot);
    EXPECT_EQ(t.a->runnable_count.load(), 0);

    Domain::SetCurrentThreadSchedulable(t.a);
    Downcalls::Post(t.b);  // the only slot is busy: b waits
    EXPECT_EQ(t.domain.resumed.size(), 1u);
    EXPECT_THAT(t.scheduler->queue, ElementsAre(t.b));
    // b waits in the queue without a slot.
    EXPECT_EQ(t.b->managing_slot, nullptr);
  });
}

TEST(DowncallsTest, ScheduleNextPicksTheRunnableUnit) {
  OnFreshThread([] {
    TwoUnits t;
    Downcalls::Post(t.a);
    Domain::SetCurrentThreadSchedulable(t.a);
    Downcalls::Post(t.b);
    // a yields while still runnable, the FIFO picks b, and a goes back into the queue.
    EXPECT_EQ(Downcalls::ScheduleNext(t.a, /*still_runnable=*/true), t.b);
    EXPECT_EQ(t.b->managing_slot, t.slot);
    EXPECT_EQ(t.a->managing_slot, nullptr);
    EXPECT_THAT(t.scheduler->queue, ElementsAre(t.a)) << "a yielded and stays runnable";
  });
}

TEST(DowncallsTest, UserScheduleSwapsToTheNextUnit) {
  OnFreshThread([] {
    TwoUnits t;
    Downcalls::Post(t.a);
    Domain::SetCurrentThreadSchedulable(t.a);
    Downcalls::Post(t.b);
    // True means no timeout: b was swapped in and the thread never blocked.
    EXPECT_TRUE(Downcalls::UserSchedule(/*yield=*/true, KernelTimeout::Never()));
    EXPECT_THAT(t.domain.swapped_to, ElementsAre(t.b));
    EXPECT_EQ(t.domain.blocks, 0);
  });
}

TEST(DowncallsTest, HierarchyWakesParentsAndDescendsIntoChildSlots) {
  OnFreshThread([] {
    RecordingDomain domain(2);
    auto* root = new FifoScheduler(&domain);
    Schedulable* root_slot = root->NewManagingSlot().get();
    root->slot = root_slot;
    auto* child = new FifoScheduler(root, 1);
    Schedulable* child_slot = child->NewManagingSlot().get();
    child->slot = child_slot;
    // The child's managing slot is scheduled by root, and the child sits one level below it.
    EXPECT_EQ(child_slot->scheduler, root);
    EXPECT_EQ(child->depth(), 1);
    Schedulable* unit = domain.CreateExecutableSchedulable(child, nullptr, nullptr);

    // The post wakes the child slot in root and then descends into it: the unit ends in
    // child_slot, which is held in root_slot.
    Downcalls::Post(unit);
    EXPECT_THAT(domain.resumed, ElementsAre(unit));
    EXPECT_EQ(unit->managing_slot, child_slot);
    EXPECT_EQ(child_slot->managing_slot, root_slot);

    DeleteSchedulable(unit);
    child->DeleteManagingSlot(Slot(child_slot));
    // Orphan drops the child's reference on root, leaving only root's own.
    child->Orphan();
    EXPECT_EQ(root->ref_count(), 1) << "the child released its count on the parent";
    root->DeleteManagingSlot(Slot(root_slot));
    root->Release();
  });
}

TEST(DowncallsTest, DeferredFunctionsWaitForTheEndOfTheDecision) {
  OnFreshThread([] {
    TwoUnits t;
    bool ran = false;
    bool ran_inside_decision = true;
    // The hook runs inside the scheduler's decision; it defers once and records whether the
    // function had already run.
    t.scheduler->on_schedule = [&] {
      if (ran) return;
      Downcalls::RunWhenSchedulingAllowed([](void* flag) { *static_cast<bool*>(flag) = true; },
                                          &ran);
      ran_inside_decision = ran;
    };
    Downcalls::Post(t.a);
    // The deferred function ran only when the decision ended, and FinishDecision then cleared
    // every flag.
    EXPECT_FALSE(ran_inside_decision);
    EXPECT_TRUE(ran);
    EXPECT_EQ(CurrentRecord()->flags, 0u);

    bool at_once = false;
    Downcalls::RunWhenSchedulingAllowed([](void* flag) { *static_cast<bool*>(flag) = true; },
                                        &at_once);
    EXPECT_TRUE(at_once) << "outside a decision the function runs at once";
  });
}

TEST(DowncallsTest, BlockingAndWakingKeepTheCountBalanced) {
  OnFreshThread([] {
    TwoUnits t;
    Downcalls::Post(t.a);
    Domain::SetCurrentThreadSchedulable(t.a);
    // With a as the only unit, blocking finds nothing to run in its place.
    EXPECT_EQ(Downcalls::DomainObservedBlocking(t.a), nullptr);
    EXPECT_LT(t.a->runnable_count.load(), kSynchronizeBlockMinCount);
    // Waking lifts the count back to 0, and a is chosen again in its slot.
    EXPECT_EQ(Downcalls::DomainObservedWakeup(t.a), t.a);
    EXPECT_EQ(t.a->runnable_count.load(), 0);
    EXPECT_EQ(t.a->managing_slot, t.slot);
  });
}

TEST(DomainThreadDonatorTest, DonationRunsTheRecipientOnTheDonorsThread) {
  OnFreshThread([] {
    TwoUnits t;
    Downcalls::Post(t.a);
    Domain::SetCurrentThreadSchedulable(t.a);
    thread::InternalSetCurrentFiberName("donor");
    Schedulable* ran_as = nullptr;
    // The domain accepts the donation and runs donated_work as the recipient.
    t.domain.donate = true;
    t.domain.donated_work = [&] {
      ran_as = CurrentSchedulable();
      thread::InternalSetCurrentFiberName("recipient");
    };

    EXPECT_FALSE(DomainThreadDonator::ConsiderDonatingTo(t.b)) << "no region open";
    DomainThreadDonator::StartRegion();
    EXPECT_TRUE(DomainThreadDonator::ConsiderDonatingTo(t.b));
    EXPECT_TRUE(DomainThreadDonator::HaveCandidate());
    DomainThreadDonator::FinishRegion();
    t.b = nullptr;  // deleted by the donation

    // The recipient ran on this thread, then the donor's unit and fiber name came back; a was
    // never resumed elsewhere, swapped or blocked.
    EXPECT_NE(ran_as, nullptr);
    EXPECT_EQ(CurrentSchedulable(), t.a);
    EXPECT_EQ(thread::InternalGetCurrentFiberName(), "donor");
    EXPECT_TRUE(t.domain.resumed.size() == 1u && t.domain.swapped_to.empty());
    EXPECT_EQ(t.domain.blocks, 0);
    EXPECT_EQ(t.a->managing_slot, t.slot) << "the donor runs again afterwards";
    EXPECT_FALSE(DomainThreadDonator::HaveCandidate());
  });
}

TEST(DomainThreadDonatorTest, AbortedDonationPostsTheCandidate) {
  OnFreshThread([] {
    TwoUnits t;
    Downcalls::Post(t.a);
    Domain::SetCurrentThreadSchedulable(t.a);
    DomainThreadDonator::StartRegion();
    ASSERT_TRUE(DomainThreadDonator::ConsiderDonatingTo(t.b));
    // The abort posts b the normal way; with a holding the slot, b waits in the queue.
    DomainThreadDonator::AbortPendingDonations();
    EXPECT_FALSE(DomainThreadDonator::HaveCandidate());
    EXPECT_THAT(t.scheduler->queue, ElementsAre(t.b));
    // Closing the region after an abort donates nothing.
    DomainThreadDonator::FinishRegion();
    EXPECT_TRUE(t.domain.swapped_to.empty());
  });
}

TEST(DomainTest, ListedFromFullConstructionUntilDestruction) {
  auto first = std::make_unique<RecordingDomain>();
  auto second = std::make_unique<RecordingDomain>();
  second->MarkFullyConstructed();
  // second is marked first and is listed first below.
  first->MarkFullyConstructed();
  auto listed = [] {
    std::vector<const Domain*> domains;
    Domain::Iterate([&](const Domain* domain) { domains.push_back(domain); });
    return domains;
  };
  EXPECT_THAT(listed(), ElementsAre(second.get(), first.get()));
  // Destroying a domain removes it from the listing.
  second.reset();
  EXPECT_THAT(listed(), ElementsAre(first.get()));
  EXPECT_EQ(first->Counters(), nullptr);
  EXPECT_EQ(first->name(), "recording");
}

TEST(SchedulingDeathTest, MisuseStopsTheProcess) {
  // Waking a unit that never blocked.
  EXPECT_DEATH(
      {
        TwoUnits t;
        Downcalls::DomainObservedWakeup(t.a);
      },
      "unmatched DomainObservedWakeup\\(\\)");
  // A second root scheduler in one domain.
  EXPECT_DEATH(
      {
        RecordingDomain domain;
        new FifoScheduler(&domain);
        new FifoScheduler(&domain);
      },
      "domain already has a root scheduler");
  // A child created with 3 under a root in a domain created with 2 fails the parent-slot check
  // quoted below.
  EXPECT_DEATH(
      {
        RecordingDomain domain(2);
        auto* root = new FifoScheduler(&domain);
        new FifoScheduler(root, 3);
      },
      "parent->num_slots\\(\\) >= num_slots_");
  // Nested regions fail, since StartRegion needs the donation word to be 0.
  EXPECT_DEATH(
      {
        DomainThreadDonator::StartRegion();
        DomainThreadDonator::StartRegion();
      },
      "donation_candidate.get\\(\\) == nullptr");
}

}  // namespace
}  // namespace scheduling
}  // namespace base
