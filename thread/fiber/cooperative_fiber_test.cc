// Fibers under cooperative scheduling: they run as schedulables of the default pthread domain.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "absl/flags/reflection.h"
#include "base/scheduling/domain.h"
#include "base/scheduling/thread_state.h"
#include "gtest/gtest.h"
#include "thread/fiber/bundle.h"
#include "thread/fiber/fiber.h"
#include "thread/fiber/fiber_cancellation.h"
#include "thread/fiber/select.h"
#include "thread/fiber/fiber_type.pb.h"
#include "thread/fiber/init_domain.h"
#include "thread/fiber/ordered_scheduler.h"
#include "thread/live_thread.h"

namespace thread {
namespace {

using base::scheduling::Scheduler;
using fiber::FiberType;

// Stub getrlimit that reports equal soft and hard limits of 4096.
int GetEqualLimits(int, struct rlimit* limit) {
  limit->rlim_cur = limit->rlim_max = 4096;
  return 0;
}
// Stub setrlimit that refuses every call.
int RefuseSetrlimit(int, const struct rlimit*) { return -1; }

// Turns cooperative scheduling on and runs each test's fibers from a fresh thread, whose dynamic
// fiber is then made under cooperative scheduling too.
class CooperativeFiberTest : public ::testing::Test {
 protected:
  // flag_saver_ is built before this body runs, so it keeps the flag's previous value and restores
  // it after the test.
  CooperativeFiberTest() {
    FLAGS_fibers_use_cooperative_scheduling = true;
    const internal::DomainSystemCalls calls = {[] { return 4; }, &GetEqualLimits,
                                               &RefuseSetrlimit};
    // The stubbed system calls stay installed for the test's lifetime; the destructor removes
    // them.
    internal::SetDomainSystemCallsForTesting(&calls);
  }
  ~CooperativeFiberTest() override { internal::SetDomainSystemCallsForTesting(nullptr); }

  // Runs body on a new thread and joins it, so fibers made there belong to a thread with an empty
  // fiber cell.
  template <typename Body>
  static void OnFreshThread(Body body) {
    std::thread thread(body);
    thread.join();
  }

  // Reads one per-type counter of the default domain through a pointer to member, for example
  // Counter(&PerDomainCounters::created, FIBER_TYPE_ROOT).
  static int64_t Counter(internal::PerDomainCounters::FiberTypeCounters
                             internal::PerDomainCounters::*counter,
                         FiberType type) {
    return (DefaultDomain()->MutableCounters().get()->*counter)[type].load();
  }

  absl::FlagSaver flag_saver_;
};

TEST_F(CooperativeFiberTest, RootFiberRunsOnADomainThreadAndIsCounted) {
  // Baselines are taken first because the counters are shared with every other test in the
  // process.
  const int64_t created = Counter(&internal::PerDomainCounters::created, fiber::FIBER_TYPE_ROOT);
  const int64_t finished = Counter(&internal::PerDomainCounters::finished, fiber::FIBER_TYPE_ROOT);
  const int64_t live = Counter(&internal::PerDomainCounters::live, fiber::FIBER_TYPE_ROOT);
  std::string thread_name;
  bool marked = false;
  bool current = false;
  bool in_default_domain = false;
  OnFreshThread([&] {
    Fiber root(RootFiberType(), TreeOptions(), [&] {
      thread_name = LiveThread_Name(Thread_GetMyLiveThread());
      const base::scheduling::Schedulable* unit = base::scheduling::CurrentSchedulable();
      marked = unit != nullptr && internal::FiberHelpers::FiberFromSchedulable(unit) != nullptr;
      current = unit != nullptr &&
                internal::FiberHelpers::FiberFromSchedulable(unit) == Fiber::Current();
      in_default_domain = internal::FiberHelpers::GetFiberDomain(Fiber::Current()) ==
                          DefaultDomain();
    }, /*detached=*/false);
    root.Join();
  });
  // rfind at position 0 checks only that the thread name starts with the prefix.
  EXPECT_EQ(thread_name.rfind("pthread-default-PDomainT/", 0), 0u) << thread_name;
  EXPECT_TRUE(marked);
  EXPECT_TRUE(current);
  EXPECT_TRUE(in_default_domain);
  EXPECT_EQ(Counter(&internal::PerDomainCounters::created, fiber::FIBER_TYPE_ROOT), created + 1);
  EXPECT_EQ(Counter(&internal::PerDomainCounters::finished, fiber::FIBER_TYPE_ROOT),
            finished + 1);
  // live returns to its baseline: Init adds one and MarkFinished takes it away.
  EXPECT_EQ(Counter(&internal::PerDomainCounters::live, fiber::FIBER_TYPE_ROOT), live);
}

// Default tree options give the tree one slot: the parent waiting in Join must hand it on.
TEST_F(CooperativeFiberTest, ParentJoiningItsChildUnderOneSlotFinishes) {
  std::atomic<bool> child_ran{false};
  OnFreshThread([&] {
    Fiber root(RootFiberType(), TreeOptions(), [&] {
      // The child has no scheduler of its own and runs on the root's tree scheduler.
      Fiber child(NormalFiberType(), [&] { child_ran = true; }, FiberOptions());
      child.Join();
    }, /*detached=*/false);
    root.Join();
  });
  EXPECT_TRUE(child_ran);
}

TEST_F(CooperativeFiberTest, BundleOfTwentyFibersJoins) {
  std::atomic<int> ran{0};
  OnFreshThread([&] {
    Bundle bundle;
    // Each Add runs its lambda in a fiber of the bundle, and JoinAll waits for all twenty.
    for (int i = 0; i < 20; ++i) bundle.Add([&] { ++ran; });
    bundle.JoinAll();
  });
  EXPECT_EQ(ran.load(), 20);
}

TEST_F(CooperativeFiberTest, SchedulerFactoryGetsTheParentsScheduler) {
  Scheduler* given = nullptr;
  Scheduler* made = nullptr;
  bool ran = false;
  OnFreshThread([&] {
    Fiber root(RootFiberType(), TreeOptions(), [&] {
      Fiber child(
          FiberOptions(),
          [&](Scheduler* parent) {
            given = parent;
            // The factory receives the parent root's tree scheduler and returns a one-slot FIFO
            // child of it.
            made = NewChildFIFOScheduler(parent, 1);
            return made;
          },
          [&] { ran = true; });
      child.Join();
    }, /*detached=*/false);
    root.Join();
  });
  ASSERT_NE(given, nullptr);
  EXPECT_EQ(given->domain(), DefaultDomain());
  // A root with default TreeOptions gets a new child of the domain root, so the scheduler handed
  // on is not the root scheduler itself.
  EXPECT_NE(given, DefaultDomain()->root_scheduler());
  EXPECT_NE(made, nullptr);
  EXPECT_TRUE(ran);
}

TEST_F(CooperativeFiberTest, RootFiberUsesTheSchedulerItsOptionsName) {
  Scheduler* root_scheduler = DefaultDomain()->root_scheduler();
  // Asks for two slots, capped at the number the root scheduler has.
  Scheduler* scheduler = NewChildFIFOScheduler(root_scheduler, std::min(2, root_scheduler->num_slots()));
  std::atomic<int> ran{0};
  OnFreshThread([&] {
    TreeOptions options;
    // A scheduler named in the options is used as it is, with a Ref taken on it, instead of making
    // a new child scheduler.
    options.scheduler = scheduler;
    Fiber root(RootFiberType(), options, [&] {
      Fiber a(NormalFiberType(), [&] { ++ran; }, FiberOptions());
      Fiber b(NormalFiberType(), [&] { ++ran; }, FiberOptions());
      a.Join();
      b.Join();
    }, /*detached=*/false);
    root.Join();
  });
  EXPECT_EQ(ran.load(), 2);
  // The root dropped its Ref in MarkFinished; this releases the test's own hold on the scheduler.
  scheduler->Orphan();
}

TEST_F(CooperativeFiberTest, AsyncFibersOfABundleProxyRunAndAreCounted) {
  const int64_t created = Counter(&internal::PerDomainCounters::created, fiber::FIBER_TYPE_ASYNC);
  const int64_t live = Counter(&internal::PerDomainCounters::live, fiber::FIBER_TYPE_ASYNC);
  std::atomic<int> ran{0};
  OnFreshThread([&] {
    Bundle bundle;
    {
      BundleProxy proxy(&bundle);
      // Each Add makes an async fiber, so created grows by five.
      for (int i = 0; i < 5; ++i) proxy.Add([&] { ++ran; });
      // Finished marks the proxy finished, and the proxy joins itself once its last child is
      // joined.
      proxy.Finished();
    }
    bundle.JoinAll();
  });
  EXPECT_EQ(ran.load(), 5);
  EXPECT_EQ(Counter(&internal::PerDomainCounters::created, fiber::FIBER_TYPE_ASYNC), created + 5);
  EXPECT_EQ(Counter(&internal::PerDomainCounters::live, fiber::FIBER_TYPE_ASYNC), live);
}

// The body waits in a select for its cancellation, handing its slot on meanwhile.
TEST_F(CooperativeFiberTest, CancellingAWaitingRootIsCounted) {
  const int64_t cancelled =
      Counter(&internal::PerDomainCounters::cancelled, fiber::FIBER_TYPE_ROOT);
  std::atomic<bool> saw_cancel{false};
  OnFreshThread([&] {
    Fiber root(RootFiberType(), TreeOptions(), [&] {
      // Blocks until the fiber is cancelled, with no other case to end the wait.
      Select({OnCancel()});
      saw_cancel = Cancelled();
    }, /*detached=*/false);
    // Cancel notifies the root through CancelSelfLocked, which is where the cancelled counter
    // gains one.
    root.Cancel();
    root.Join();
  });
  EXPECT_TRUE(saw_cancel);
  EXPECT_EQ(Counter(&internal::PerDomainCounters::cancelled, fiber::FIBER_TYPE_ROOT),
            cancelled + 1);
}

TEST_F(CooperativeFiberTest, CountersStayEmptyWithoutCooperativeScheduling) {
  // With the flag off, Start hands the body to the preemptive thread pool; no schedulable is made
  // and tree_scheduler_ stays null.
  FLAGS_fibers_use_cooperative_scheduling = false;
  std::atomic<bool> ran{false};
  OnFreshThread([&] {
    Fiber fiber(NormalFiberType(), [&] {
      ran = true;
      EXPECT_EQ(base::scheduling::CurrentSchedulable(), nullptr);
    }, FiberOptions());
    EXPECT_EQ(internal::FiberHelpers::GetFiberDomain(&fiber), nullptr);
    fiber.Join();
  });
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace thread
