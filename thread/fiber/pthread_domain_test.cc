/*
 * Tests PthreadDomain: how it builds executable schedulables on its root scheduler, hands a
 * donor's hosting thread to another unit, refuses foreign schedulers and double binding, and runs
 * posted units on its own named threads. DomainFixture pairs a domain with a root FIFO scheduler.
 * On scope exit it waits for the domain's threads to end before orphaning the root. The tests that
 * post work therefore close the fixture's scope before they check what the unit recorded.
 */
#include "thread/fiber/pthread_domain.h"

#include <sched.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "absl/synchronization/mutex.h"
#include "absl/synchronization/notification.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "base/scheduling/downcalls.h"
#include "base/scheduling/test_domain.h"
#include "base/scheduling/thread_state.h"
#include "gtest/gtest.h"
#include "thread/fiber/init_domain.h"
#include "thread/fiber/ordered_scheduler.h"
#include "thread/live_thread.h"

namespace thread {
namespace {

using base::scheduling::Downcalls;
using base::scheduling::KernelTimeout;
using base::scheduling::Schedulable;
using base::scheduling::Scheduler;

// A pthread domain with a root FIFO scheduler; waits for the domain's threads on destruction.
class DomainFixture {
 public:
  // The domain comes back as a base pointer and is cast to PthreadDomain. root_ is initialized
  // after domain_ because it is declared after it, so the root scheduler is built on a live
  // domain.
  explicit DomainFixture(int concurrency, const char* name = "pthread-test")
      : domain_(static_cast<PthreadDomain*>(NewPthreadDomain(name, concurrency))),
        root_(NewRootFIFOScheduler(domain_.get())) {}
  // Spins with sched_yield until the domain reports no live threads, so no domain thread is still
  // running when the root is orphaned. The unique_ptr destroys the domain only after this body, so
  // after the root is orphaned.
  ~DomainFixture() {
    while (domain_->live_threads() != 0) sched_yield();
    root_->Orphan();
  }

  PthreadDomain* domain() { return domain_.get(); }
  Scheduler* root() { return root_; }

 private:
  std::unique_ptr<PthreadDomain> domain_;
  Scheduler* root_;
};

// A new executable unit records its scheduler, entry and argument, carries no fiber and starts
// with runnable_count at -1. It was never posted, and the test deletes it directly.
TEST(PthreadDomainTest, ExecutableSchedulableCarriesItsEntry) {
  DomainFixture fixture(1);
  auto entry = [](void*) {};
  int argument = 0;
  Schedulable* unit = fixture.domain()->CreateExecutableSchedulable(fixture.root(), entry,
                                                                    &argument);
  EXPECT_EQ(unit->type, Schedulable::kExecutable);
  EXPECT_EQ(unit->scheduler, fixture.root());
  // The captureless lambda converts to a plain function pointer, which is what the unit stores as
  // its entry.
  EXPECT_EQ(unit->entry, static_cast<void (*)(void*)>(entry));
  EXPECT_EQ(unit->argument, &argument);
  EXPECT_EQ(unit->flags.load() & Schedulable::kFlagCarriesFiber, 0u);
  EXPECT_EQ(unit->runnable_count.load(), -1);
  base::scheduling::DeleteSchedulable(unit);
}

TEST(PthreadDomainTest, DonationBindsTheTargetToTheDonorsThread) {
  DomainFixture fixture(1);
  auto entry = [](void*) {};
  int argument = 0;
  Schedulable* donor = fixture.domain()->CreateExecutableSchedulable(fixture.root(), entry,
                                                                     nullptr);
  Schedulable* target = fixture.domain()->CreateExecutableSchedulable(fixture.root(), entry,
                                                                      &argument);
  int semaphore_stand_in = 0;
  // The donor's host is pointed at a local int so the test can check that donation copies the host
  // pointer to the target.
  donor->host = &semaphore_stand_in;
  base::scheduling::DomainFunctor functor;
  // A successful donation fills the functor with the target's entry and argument, copies the
  // donor's host into the target and marks the target bound.
  ASSERT_TRUE(fixture.domain()->DonateHostingThread(donor, target, &functor));
  EXPECT_EQ(functor.function, static_cast<void (*)(void*)>(entry));
  EXPECT_EQ(functor.argument, &argument);
  EXPECT_EQ(target->host, &semaphore_stand_in);
  EXPECT_NE(target->flags.load() & PthreadDomain::kSchedulableManagedFlagBound, 0u);

  base::scheduling::DomainFunctor again;
  // Donating to a target that is already bound fails and leaves the fresh functor's function null.
  EXPECT_FALSE(fixture.domain()->DonateHostingThread(donor, target, &again));
  EXPECT_EQ(again.function, nullptr);
  base::scheduling::DeleteSchedulable(donor);
  base::scheduling::DeleteSchedulable(target);
}

// Creating a unit in one domain under the root scheduler of another domain stops the process with
// the quoted message.
TEST(PthreadDomainDeathTest, SchedulerOfAnotherDomainDies) {
  EXPECT_DEATH(
      {
        DomainFixture mine(1, "pthread-mine");
        DomainFixture other(1, "pthread-other");
        mine.domain()->CreateExecutableSchedulable(other.root(), [](void*) {}, nullptr);
      },
      "scheduler from remote domain");
}

TEST(PthreadDomainDeathTest, BindingABoundSchedulableDies) {
  EXPECT_DEATH(
      {
        DomainFixture fixture(1);
        Schedulable* unit =
            fixture.domain()->CreateExecutableSchedulable(fixture.root(), [](void*) {}, nullptr);
        PthreadDomainThread first(fixture.domain(), unit);
        first.BindSchedulable(unit);
        PthreadDomainThread second(fixture.domain(), unit);
        second.BindSchedulable(unit);
      },
      "schedulable already bound");
}

// What a unit saw while it ran.
struct Seen {
  // mu guards events only. The unit writes thread_name and hosted before it notifies, and the test
  // reads them after waiting, so the notification orders the writes before the reads.
  absl::Mutex mu;
  std::vector<std::string> events;
  std::string thread_name;
  Schedulable* hosted = nullptr;

  void Add(const std::string& event) {
    absl::MutexLock hold(&mu);
    events.push_back(event);
  }
  std::vector<std::string> Events() {
    absl::MutexLock hold(&mu);
    return events;
  }
};

TEST(PthreadDomainTest, PostedUnitRunsOnANamedDomainThreadThatEnds) {
  Seen seen;
  absl::Notification ran;
  // The unit's entry is a captureless lambda, so everything it touches travels through this one
  // argument struct.
  struct Argument {
    Seen* seen;
    absl::Notification* ran;
  } argument{&seen, &ran};
  {
    DomainFixture fixture(2);
    Schedulable* unit = fixture.domain()->CreateExecutableSchedulable(
        fixture.root(),
        [](void* arg) {
          auto* a = static_cast<Argument*>(arg);
          a->seen->thread_name = LiveThread_Name(Thread_GetMyLiveThread());
          // On the domain thread, CurrentSchedulable is expected to be the unit that was posted.
          a->seen->hosted = base::scheduling::CurrentSchedulable();
          a->ran->Notify();
        },
        &argument);
    Downcalls::Post(unit);
    // Blocks until the unit has run on a domain thread; the fixture's destructor then waits for
    // that thread to end.
    ran.WaitForNotification();
    EXPECT_EQ(seen.hosted, unit);
  }
  // rfind with position 0 matches only at the start, so this checks that the thread name begins
  // with the domain name, the thread suffix and a slash.
  EXPECT_EQ(seen.thread_name.rfind("pthread-test-PDomainT/", 0), 0u) << seen.thread_name;
}

// Two units under one slot: A waits with a time-out so that B gets the slot; B runs, A's wait
// times out and A continues with the slot.
TEST(PthreadDomainTest, TimedWaitHandsTheSlotOnAndTimesOut) {
  Seen seen;
  absl::Notification b_queued, both_done;
  std::atomic<int> finished{0};
  struct Argument {
    Seen* seen;
    absl::Notification* b_queued;
    absl::Notification* both_done;
    std::atomic<int>* finished;
  } argument{&seen, &b_queued, &both_done, &finished};
  auto finish = [](Argument* a) {
    // fetch_add returns the old count, so only the second unit to finish sees 1 and notifies.
    if (a->finished->fetch_add(1) == 1) a->both_done->Notify();
  };
  // A lambda may use a static local without capturing it. The captureless unit entries below can
  // therefore call finish through this pointer and still convert to function pointers.
  static void (*finish_fn)(Argument*) = finish;
  {
    // Concurrency 1 gives the two units a single slot.
    DomainFixture fixture(1);
    Schedulable* a = fixture.domain()->CreateExecutableSchedulable(
        fixture.root(),
        [](void* arg) {
          auto* args = static_cast<Argument*>(arg);
          // A waits until the test has posted B, so B is already queued when A gives up the slot.
          args->b_queued->WaitForNotification();
          args->seen->Add("a waits");
          const bool woken =
              Downcalls::UserSchedule(false, KernelTimeout(absl::Now() + absl::Milliseconds(20)));
          args->seen->Add(woken ? "a woken" : "a timed out");
          finish_fn(args);
        },
        &argument);
    Schedulable* b = fixture.domain()->CreateExecutableSchedulable(
        fixture.root(),
        [](void* arg) {
          auto* args = static_cast<Argument*>(arg);
          args->seen->Add("b runs");
          finish_fn(args);
        },
        &argument);
    Downcalls::Post(a);
    Downcalls::Post(b);
    b_queued.Notify();
    both_done.WaitForNotification();
  }
  // The order shows that B ran during A's wait and that A resumed only after its deadline.
  EXPECT_EQ(seen.Events(), (std::vector<std::string>{"a waits", "b runs", "a timed out"}));
}

}  // namespace
}  // namespace thread
