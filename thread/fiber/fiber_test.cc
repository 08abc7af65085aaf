/*
 * Tests for fibers and their options: stack size clamping, name interning, the generated fiber
 * type helpers, the constructors of each kind, context and deadline inheritance, cancellation
 * spreading down a tree, joining and the checks that stop the process. A final group turns
 * cooperative scheduling on and checks that fibers run as schedulables of the default domain and
 * update its per-domain counters. `FiberTestPeer` reads private fiber state through friendship.
 * Most tests run on a fresh thread, which starts without a current fiber, so its dynamic fiber is
 * made there and released when the thread ends.
 */
#include "thread/fiber/fiber.h"

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "absl/flags/reflection.h"
#include "absl/synchronization/notification.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "base/context.h"
#include "base/scheduling/domain.h"
#include "base/scheduling/thread_state.h"
#include "gtest/gtest.h"
#include "thread/fiber/bundle.h"
#include "thread/fiber/fiber_cancellation.h"
#include "thread/fiber/fiber_options.h"
#include "thread/fiber/fiber_type.pb.h"
#include "thread/fiber/init_domain.h"
#include "thread/fiber/ordered_scheduler.h"
#include "thread/fiber/select.h"
#include "thread/live_thread.h"
#include "thread/thread.h"
#include "thread/timedcall.h"

namespace thread {

// Friend of `Fiber`; fields guarded by `mu_` are read under that mutex.
class FiberTestPeer {
 public:
  static bool IsCancelled(const Fiber* fiber) { return fiber->cancelled_.HasBeenNotified(); }
  static bool TimerArmed(Fiber* fiber) {
    absl::MutexLock hold(&fiber->mu_);
    // A timer counts as armed only when the flag is set and the timed call holds a positive
    // deadline.
    return fiber->deadline_timer_armed_ && fiber->deadline_timer_.deadline() > 0;
  }
  static absl::Time Deadline(Fiber* fiber) {
    absl::MutexLock hold(&fiber->mu_);
    return fiber->deadline_;
  }
  static int Type(const Fiber* fiber) { return fiber->type_; }
  static Fiber* Parent(const Fiber* fiber) { return fiber->parent_; }
  static Case OnCancelled(Fiber* fiber) { return fiber->cancelled_.AsCase(); }
  // Bodiless fibers (anchors, proxies) never finish on their own; tests finish them through this.
  static void MarkFinished(Fiber* fiber) { fiber->MarkFinished(); }
};

namespace {

using fiber::FiberType;

// Runs `body` on a new thread, which starts without a current fiber.
template <typename Body>
void OnFreshThread(Body body) {
  // The new thread has no current fiber; whatever dynamic fiber it gets is released as the thread
  // exits, before `join` returns.
  std::thread thread(body);
  thread.join();
}

// A context like the current one with `deadline` in place of its deadline (which may be later).
base::Context ContextWithDeadline(absl::Time deadline) {
  // Copies the current context and replaces only its deadline, so the new deadline may be later
  // than the current one.
  return base::ContextBuilder(*base::CurrentContext()).set_deadline(deadline).BuildValue();
}

TEST(FiberOptionsTest, StackSizes) {
  struct Case {
    size_t requested, stored;
  };
  // 0 stays 0 (the default), 1 and 4095 are raised to 4096, 4097 is kept, and 65536 is the largest
  // size allowed.
  for (const Case& c : std::vector<Case>{{0, 0}, {1, 4096}, {4095, 4096}, {4097, 4097},
                                         {65536, 65536}}) {
    FiberOptions options;
    options.SetStackSize(c.requested);
    EXPECT_EQ(options.GetStackSize(), c.stored) << "requested " << c.requested;
  }
}

TEST(FiberOptionsDeathTest, StackSizeAbove64KiBDies) {
  FiberOptions options;
  // 65537 is one byte above 2^16.
  EXPECT_DEATH(options.SetStackSize(65537), "Stack size must be less than or equal to 2\\^16 bytes");
}

TEST(FiberOptionsTest, EqualNamesShareOnePointer) {
  FiberOptions a, b, c;
  a.SetInternedName("fiber-options-test-name");
  // Built at run time, so the two names are separate buffers and pointer equality can only come
  // from interning.
  b.SetInternedName(std::string("fiber-options-test-") + "name");
  c.SetInternedName(std::string(200, 'x'));
  EXPECT_EQ(a.interned_name(), b.interned_name());
  EXPECT_EQ(a.name(), "fiber-options-test-name");
  EXPECT_EQ(c.name(), std::string(200, 'x'));
  // Clearing leaves a null pointer and an empty view, the same as options that never had a name.
  a.SetInternedName("");
  EXPECT_EQ(a.interned_name(), nullptr);
  EXPECT_TRUE(a.name().empty());
  EXPECT_TRUE(FiberOptions().name().empty());
}

TEST(FiberTypeTest, GeneratedEnumHelpers) {
  // Valid values run from 0 to 7; 8 is rejected.
  EXPECT_TRUE(fiber::FiberType_IsValid(0));
  EXPECT_TRUE(fiber::FiberType_IsValid(7));
  EXPECT_FALSE(fiber::FiberType_IsValid(8));
  EXPECT_EQ(fiber::FiberType_Name(fiber::FIBER_TYPE_BUNDLE_PROXY), "FIBER_TYPE_BUNDLE_PROXY");
  FiberType parsed;
  ASSERT_TRUE(fiber::FiberType_Parse("FIBER_TYPE_ASYNC", &parsed));
  EXPECT_EQ(parsed, fiber::FIBER_TYPE_ASYNC);
}

TEST(FiberTest, CancelledOnAThreadWithoutFibersMakesNoFiber) {
  OnFreshThread([] {
    // `Cancelled` and `IsFiber` make no fiber; `OnCancel` does, and the new fiber is dynamic.
    EXPECT_FALSE(Cancelled());
    EXPECT_FALSE(Fiber::IsFiber());
    Case on_cancel = OnCancel();
    EXPECT_TRUE(Fiber::IsFiber());
    EXPECT_EQ(FiberTestPeer::Type(Fiber::Current()), fiber::FIBER_TYPE_DYNAMIC);
    // With an infinite-past deadline the select only polls; -1 shows that nothing has cancelled
    // the fresh dynamic fiber.
    EXPECT_EQ(SelectUntil(nullptr, absl::InfinitePast(), {on_cancel}), -1);
  });
}

TEST(FiberTest, BodyRunsAsTheCurrentFiberUnderTheCreatorsContext) {
  OnFreshThread([] {
    Fiber* creator = Fiber::Current();
    Fiber* seen_current = nullptr;
    Fiber* seen_parent = nullptr;
    absl::Time seen_deadline;
    const absl::Time deadline = absl::Now() + absl::Hours(5);
    // The child takes this context when it is made, so its body sees the five-hour deadline.
    base::WithContext scope(ContextWithDeadline(deadline));
    Fiber child(NormalFiberType(), [&] {
      seen_current = Fiber::Current();
      seen_parent = FiberTestPeer::Parent(seen_current);
      seen_deadline = base::CurrentContext()->deadline();
    }, FiberOptions());
    child.Join();
    EXPECT_EQ(seen_current, &child);
    EXPECT_EQ(seen_parent, creator);
    EXPECT_EQ(seen_deadline, deadline);
  });
}

TEST(FiberTest, RootFibersRunUnderTheTreeOptionsContext) {
  TreeOptions tree_options;
  const absl::Time deadline = absl::Now() + absl::Hours(3);
  tree_options.context = ContextWithDeadline(deadline);
  // The deadline lies in the future, yet with this flag no timer is armed.
  tree_options.no_deadline_timer = true;
  absl::Time seen_deadline;
  // Starts non-null, so that reading null proves the body ran and found no parent.
  Fiber* seen_parent = Fiber::Current();  // anything but null
  Fiber root(RootFiberType(), tree_options, [&] {
    seen_deadline = base::CurrentContext()->deadline();
    seen_parent = FiberTestPeer::Parent(Fiber::Current());
  }, /*detached=*/false);
  EXPECT_EQ(FiberTestPeer::Deadline(&root), deadline);
  EXPECT_FALSE(FiberTestPeer::TimerArmed(&root));
  // A root has no parent: any thread may join it.
  std::thread([&] { root.Join(); }).join();
  EXPECT_EQ(seen_deadline, deadline);
  EXPECT_EQ(seen_parent, nullptr);

  absl::Notification ran;
  // A detached root joins and deletes itself, so the test keeps no pointer and only waits for its
  // body to run.
  new Fiber(RootFiberType(), TreeOptions(), [&] { ran.Notify(); }, /*detached=*/true);
  ran.WaitForNotification();
}

TEST(FiberTest, SchedulerFactoryConstructorMakesANormalChild) {
  OnFreshThread([] {
    Fiber* seen_parent = nullptr;
    // Outside cooperative scheduling the factory chooses nothing; the child is still a normal
    // child of the creator.
    Fiber child(FiberOptions(), [](base::scheduling::Scheduler* parent) { return parent; },
                [&] { seen_parent = FiberTestPeer::Parent(Fiber::Current()); });
    child.Join();
    EXPECT_EQ(seen_parent, Fiber::Current());
    EXPECT_EQ(FiberTestPeer::Type(&child), fiber::FIBER_TYPE_NORMAL);
  });
}

TEST(FiberTest, ChildOfACancelledParentIsBornCancelledAndArmsNoTimer) {
  OnFreshThread([] {
    // Cancels the thread's dynamic fiber, so the child made below is born cancelled and arms no
    // timer, even though its deadline is an hour ahead.
    Fiber::Current()->Cancel();
    base::WithContext scope(ContextWithDeadline(absl::Now() + absl::Hours(1)));
    absl::Notification release;
    bool cancelled_in_body = false;
    Fiber child(NormalFiberType(), [&] {
      cancelled_in_body = Cancelled();
      release.WaitForNotification();
    }, FiberOptions());
    EXPECT_TRUE(FiberTestPeer::IsCancelled(&child));
    EXPECT_FALSE(FiberTestPeer::TimerArmed(&child));
    release.Notify();
    child.Join();
    EXPECT_TRUE(cancelled_in_body);
  });
}

TEST(FiberTest, DeadlineInTheInfinitePastCancelsAtConstruction) {
  OnFreshThread([] {
    // A deadline in the infinite past cancels the child during construction, so its body always
    // sees `Cancelled()` as true.
    base::WithContext scope(ContextWithDeadline(absl::InfinitePast()));
    bool cancelled_in_body = false;
    Fiber child(NormalFiberType(), [&] { cancelled_in_body = Cancelled(); }, FiberOptions());
    EXPECT_TRUE(FiberTestPeer::IsCancelled(&child));
    child.Join();
    EXPECT_TRUE(cancelled_in_body);
  });
}

TEST(FiberTest, LaterDeadlineKeepsTheParentsAndArmsNothing) {
  OnFreshThread([] {
    const absl::Time parent_deadline = absl::Now() + absl::Hours(1);
    base::WithContext parent_scope(ContextWithDeadline(parent_deadline));
    absl::Time child_deadline;
    bool child_armed = true;
    Fiber parent(NormalFiberType(), [&] {
      // The child's context allows parent + 2h, but it inherits the parent's deadline, which is
      // earlier: min(parent + 1h, parent + 2h) = parent + 1h, so the child arms no timer.
      base::WithContext child_scope(ContextWithDeadline(parent_deadline + absl::Hours(1)));
      absl::Notification release;
      Fiber child(NormalFiberType(), [&] { release.WaitForNotification(); }, FiberOptions());
      child_deadline = FiberTestPeer::Deadline(&child);
      child_armed = FiberTestPeer::TimerArmed(&child);
      release.Notify();
      child.Join();
    }, FiberOptions());
    // The parent arms a timer for its own one-hour deadline.
    EXPECT_TRUE(FiberTestPeer::TimerArmed(&parent));
    parent.Join();
    EXPECT_EQ(child_deadline, parent_deadline);
    EXPECT_FALSE(child_armed);
  });
}

TEST(FiberTest, EarlierDeadlineCancelsTheFiberAndItsSubtreeWhenItPasses) {
  OnFreshThread([] {
    // Only the child gets the 20 ms deadline; the grandchild's context has none, yet it inherits
    // the child's, and is cancelled when the child's timer fires and the cancel spreads down.
    base::WithContext scope(ContextWithDeadline(absl::Now() + absl::Milliseconds(20)));
    bool child_saw_cancel = false;
    bool grandchild_saw_cancel = false;
    Fiber child(NormalFiberType(), [&] {
      base::WithContext no_deadline(ContextWithDeadline(absl::InfiniteFuture()));
      Fiber grandchild(NormalFiberType(), [&] {
        grandchild_saw_cancel = Select({OnCancel()}) == 0 && Cancelled();
      }, FiberOptions());
      child_saw_cancel = Select({OnCancel()}) == 0;
      grandchild.Join();
    }, FiberOptions());
    child.Join();
    EXPECT_TRUE(child_saw_cancel);
    EXPECT_TRUE(grandchild_saw_cancel);
    // Once it has fired, the timer no longer counts as armed.
    EXPECT_FALSE(FiberTestPeer::TimerArmed(&child));
  });
}

TEST(FiberTest, JoinWaitsForEveryDescendant) {
  OnFreshThread([] {
    // Three children each making one grandchild give 3 + 3 = 6 increments; the grandchildren sleep
    // past the parent's body, so `Join` must wait for them.
    std::atomic<int> finished{0};
    Fiber parent(NormalFiberType(), [&] {
      // Detached descendants that outlive the parent's body.
      Fiber* current = Fiber::Current();
      for (int i = 0; i < 3; ++i) {
        // Bundle fibers are detached and delete themselves, so no pointer is kept.
        auto* child = new Fiber(BundleFiberType(), current, [&] {
          auto* grandchild = new Fiber(BundleFiberType(), Fiber::Current(), [&] {
            absl::SleepFor(absl::Milliseconds(10));
            finished.fetch_add(1);
          }, FiberOptions());
          (void)grandchild;
          finished.fetch_add(1);
        }, FiberOptions());
        (void)child;
      }
    }, FiberOptions());
    parent.Join();
    EXPECT_EQ(finished.load(), 6);
  });
}

// Builds a tree of bodiless fibers under a bundle root, so that nothing runs while it is
// cancelled, and takes it down again.
class FiberTreeTest : public ::testing::Test {
 protected:
  // 200 children with one grandchild each make 401 fibers, counting the root.
  static constexpr int kChildren = 200;

  void BuildTree() {
    // The anchor is a child of the thread's dynamic fiber; the proxies under it never run
    // anything, so the tree stays still while it is cancelled.
    root_ = new Fiber(BundleRootFiberType(), FiberOptions());
    for (int i = 0; i < kChildren; ++i) {
      Fiber* child = new Fiber(BundleProxyFiberType(), root_, FiberOptions());
      children_.push_back(child);
      grandchildren_.push_back(new Fiber(BundleProxyFiberType(), child, FiberOptions()));
    }
  }

  void TearDownTree() {
    // Finished from the bottom up: each detached proxy then joins and deletes itself once it is
    // finished and childless, and the root, which is not detached, is joined and deleted here.
    for (Fiber* grandchild : grandchildren_) FiberTestPeer::MarkFinished(grandchild);
    for (Fiber* child : children_) FiberTestPeer::MarkFinished(child);
    FiberTestPeer::MarkFinished(root_);
    root_->Join();
    delete root_;
  }

  Fiber* root_ = nullptr;
  std::vector<Fiber*> children_;
  std::vector<Fiber*> grandchildren_;
};

TEST_F(FiberTreeTest, CancelReachesChildrenBeforeTheirParent) {
  OnFreshThread([this] {
    BuildTree();
    // Watchers wake as soon as "their" fiber is cancelled and look below it.
    std::atomic<int> parent_before_children{0};
    // Because a cancel reaches children before their parent, by the time the root's event fires
    // every child and grandchild must already be cancelled; each one that is not adds to the
    // count.
    std::thread root_watcher([&] {
      Select({FiberTestPeer::OnCancelled(root_)});
      for (Fiber* child : children_) {
        if (!FiberTestPeer::IsCancelled(child)) parent_before_children.fetch_add(1);
      }
      for (Fiber* grandchild : grandchildren_) {
        if (!FiberTestPeer::IsCancelled(grandchild)) parent_before_children.fetch_add(1);
      }
    });
    std::thread first_child_watcher([&] {
      Select({FiberTestPeer::OnCancelled(children_[0])});
      if (!FiberTestPeer::IsCancelled(grandchildren_[0])) parent_before_children.fetch_add(1);
    });
    root_->Cancel();
    root_watcher.join();
    first_child_watcher.join();
    EXPECT_EQ(parent_before_children.load(), 0);
    for (Fiber* grandchild : grandchildren_) EXPECT_TRUE(FiberTestPeer::IsCancelled(grandchild));
    // A second cancel finds the root already cancelled and changes nothing.
    root_->Cancel();  // again: nothing changes
    TearDownTree();
  });
}

TEST_F(FiberTreeTest, CancellingASubtreeLeavesTheRestAlone) {
  OnFreshThread([this] {
    BuildTree();
    // Reaches only `children_[1]` and the grandchild below it; siblings and the root stay
    // uncancelled.
    children_[1]->Cancel();
    EXPECT_TRUE(FiberTestPeer::IsCancelled(children_[1]));
    EXPECT_TRUE(FiberTestPeer::IsCancelled(grandchildren_[1]));
    EXPECT_FALSE(FiberTestPeer::IsCancelled(children_[0]));
    EXPECT_FALSE(FiberTestPeer::IsCancelled(grandchildren_[2]));
    EXPECT_FALSE(FiberTestPeer::IsCancelled(root_));
    TearDownTree();
  });
}

// The joining thread's current fiber is a fresh dynamic one, not the child's parent.
TEST(FiberDeathTest, JoinByANonParentDies) {
  EXPECT_DEATH(
      {
        absl::Notification release;
        Fiber child(NormalFiberType(), [&] { release.WaitForNotification(); }, FiberOptions());
        std::thread([&] { child.Join(); }).join();
      },
      "Join\\(\\) called from non-parent fiber");
}

TEST(FiberDeathTest, JoinByTheFiberItselfDies) {
  EXPECT_DEATH(
      {
        Fiber child(NormalFiberType(), [] { Fiber::Current()->Join(); }, FiberOptions());
        child.Join();
      },
      "Fiber trying to join itself!");
}

TEST(FiberDeathTest, DestroyingAnUnjoinedFiberDies) {
  // A bundle root is running from the start and is never joined here, so deleting it stops the
  // process.
  EXPECT_DEATH(delete new Fiber(BundleRootFiberType(), FiberOptions()),
               "attempting to destroy an unjoined Fiber.  \\(Did you forget to Join\\(\\) on a "
               "child\\?\\)");
}

TEST(FiberDeathTest, AddingToAFinishedFiberDies) {
  // Once the anchor is finished it no longer accepts children: making the proxy fails the
  // running-state check.
  auto add_to_finished = [] {
    Fiber root{BundleRootFiberType(), FiberOptions()};
    FiberTestPeer::MarkFinished(&root);
    Fiber proxy{BundleProxyFiberType(), &root, FiberOptions()};
  };
  EXPECT_DEATH(add_to_finished(), "state_ == RUNNING");
}

TEST(FiberTest, DynamicFiberOfAnExitingThreadIsReleased) {
  // The thread's dynamic fiber has a detached child still running when the thread ends: the
  // cell's destructor waits for it.
  std::atomic<bool> child_done{false};
  // The dynamic fiber is destroyed as the thread exits, and it first waits for its children, so
  // the sleeping child has finished before the outer `join` returns.
  OnFreshThread([&] {
    new Fiber(BundleFiberType(), Fiber::Current(), [&] {
      absl::SleepFor(absl::Milliseconds(10));
      child_done = true;
    }, FiberOptions());
  });
  EXPECT_TRUE(child_done.load());
}

// Leaves through pthread_exit while a fiber that is not its own sits in its cell.
class ExitingThread : public Thread {
 public:
  ExitingThread(Fiber* fiber, const Options& options) : Thread(options, "exiting"), fiber_(fiber) {}

 protected:
  // Puts a fiber it does not own into its cell and leaves without returning from `Run`.
  void Run() override {
    *GetPerThreadFiberPtr() = fiber_;
    pthread_exit(nullptr);
  }

 private:
  Fiber* const fiber_;
};

TEST(FiberTest, ThreadExitingMidFiberLeavesTheFiberAlone) {
  // Were the cell not cleared on the way out, its destructor would destroy this unjoined fiber
  // and stop the process.
  Fiber* fiber = new Fiber(BundleRootFiberType(), FiberOptions());
  Options options;
  options.set_joinable(true);
  ExitingThread thread(fiber, options);
  thread.Start();
  thread.Join();
  // The fiber outlived the thread, so it is finished, joined and deleted here like any anchor.
  FiberTestPeer::MarkFinished(fiber);
  fiber->Join();
  delete fiber;
}

}  // namespace

// Fibers under cooperative scheduling: they run as schedulables of the default pthread domain.
namespace {

using base::scheduling::Scheduler;

// Reports soft and hard limits as equal to 4096; `RefuseSetrlimit` fails every attempt to change
// them. Both are handed to the domain setup through `SetDomainSystemCallsForTesting`.
int GetEqualLimits(int, struct rlimit* limit) {
  limit->rlim_cur = limit->rlim_max = 4096;
  return 0;
}
int RefuseSetrlimit(int, const struct rlimit*) { return -1; }

// Turns cooperative scheduling on and runs each test's fibers from a fresh thread, whose dynamic
// fiber is then made under cooperative scheduling too.
class CooperativeFiberTest : public ::testing::Test {
 protected:
  CooperativeFiberTest() {
    // `flag_saver_` is built before this body runs, so it saves the flag's old value, and since
    // members are destroyed after the destructor body it restores that value after the system
    // calls are reset.
    FLAGS_fibers_use_cooperative_scheduling = true;
    const internal::DomainSystemCalls calls = {[] { return 4; }, &GetEqualLimits,
                                               &RefuseSetrlimit};
    internal::SetDomainSystemCallsForTesting(&calls);
  }
  ~CooperativeFiberTest() override { internal::SetDomainSystemCallsForTesting(nullptr); }

  template <typename Body>
  static void OnFreshThread(Body body) {
    std::thread thread(body);
    thread.join();
  }

  // Reads one fiber type's entry in one counter array of the default domain, picked by a pointer
  // to member.
  static int64_t Counter(internal::PerDomainCounters::FiberTypeCounters
                             internal::PerDomainCounters::*counter,
                         FiberType type) {
    return (DefaultDomain()->MutableCounters().get()->*counter)[type].load();
  }

  absl::FlagSaver flag_saver_;
};

TEST_F(CooperativeFiberTest, RootFiberRunsOnADomainThreadAndIsCounted) {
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
  // The thread name prefix shows that the body ran on a thread of the default pthread domain, not
  // on the preemptive pool.
  EXPECT_EQ(thread_name.rfind("pthread-default-PDomainT/", 0), 0u) << thread_name;
  EXPECT_TRUE(marked);
  EXPECT_TRUE(current);
  EXPECT_TRUE(in_default_domain);
  EXPECT_EQ(Counter(&internal::PerDomainCounters::created, fiber::FIBER_TYPE_ROOT), created + 1);
  EXPECT_EQ(Counter(&internal::PerDomainCounters::finished, fiber::FIBER_TYPE_ROOT),
            finished + 1);
  // `created` and `finished` each rise by one, while `live` returns to its starting value once the
  // root is gone.
  EXPECT_EQ(Counter(&internal::PerDomainCounters::live, fiber::FIBER_TYPE_ROOT), live);
}

// Default tree options give the tree one slot: the parent waiting in Join must hand it on.
TEST_F(CooperativeFiberTest, ParentJoiningItsChildUnderOneSlotFinishes) {
  std::atomic<bool> child_ran{false};
  OnFreshThread([&] {
    Fiber root(RootFiberType(), TreeOptions(), [&] {
      // Without the slot being handed on while the root waits in `Join`, this child would never
      // run.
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
    // Twenty bundle fibers share the tree's scheduler; `JoinAll` returns only after each one has
    // run.
    for (int i = 0; i < 20; ++i) bundle.Add([&] { ++ran; });
    bundle.JoinAll();
  });
  EXPECT_EQ(ran.load(), 20);
}

TEST_F(CooperativeFiberTest, SchedulerFactoryGetsTheParentsScheduler) {
  // Read inside the tree: its schedulers are gone once it has finished.
  base::scheduling::Domain* given_domain = nullptr;
  bool given_is_root = true;
  Scheduler* made = nullptr;
  bool ran = false;
  OnFreshThread([&] {
    Fiber root(RootFiberType(), TreeOptions(), [&] {
      Fiber child(
          FiberOptions(),
          [&](Scheduler* parent) {
            given_domain = parent == nullptr ? nullptr : parent->domain();
            // A new tree gets its own child scheduler of the default domain's root, so the factory
            // sees a scheduler in the default domain that is not the domain's root.
            given_is_root = parent == DefaultDomain()->root_scheduler();
            made = NewChildFIFOScheduler(parent, 1);
            return made;
          },
          [&] { ran = true; });
      child.Join();
    }, /*detached=*/false);
    root.Join();
  });
  EXPECT_EQ(given_domain, DefaultDomain());
  EXPECT_FALSE(given_is_root);
  EXPECT_NE(made, nullptr);
  EXPECT_TRUE(ran);
}

TEST_F(CooperativeFiberTest, RootFiberUsesTheSchedulerItsOptionsName) {
  Scheduler* root_scheduler = DefaultDomain()->root_scheduler();
  // Asks for at most as many slots as the domain's root scheduler has.
  Scheduler* scheduler = NewChildFIFOScheduler(root_scheduler, std::min(2, root_scheduler->num_slots()));
  std::atomic<int> ran{0};
  OnFreshThread([&] {
    TreeOptions options;
    options.scheduler = scheduler;
    // A named scheduler is used as the tree scheduler, with one count taken on it, and no new one
    // is made.
    Fiber root(RootFiberType(), options, [&] {
      Fiber a(NormalFiberType(), [&] { ++ran; }, FiberOptions());
      Fiber b(NormalFiberType(), [&] { ++ran; }, FiberOptions());
      a.Join();
      b.Join();
    }, /*detached=*/false);
    root.Join();
  });
  EXPECT_EQ(ran.load(), 2);
  // The test made this scheduler, so it orphans it once the tree has been joined.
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
      // Each `Add` makes an async fiber under the proxy: `created` for async fibers rises by 5,
      // and `live` is back where it started after `JoinAll`.
      for (int i = 0; i < 5; ++i) proxy.Add([&] { ++ran; });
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
      Select({OnCancel()});
      saw_cancel = Cancelled();
    }, /*detached=*/false);
    // The root is cancelled while its body waits in the select, which wakes it; the root type's
    // `cancelled` counter rises by one.
    root.Cancel();
    root.Join();
  });
  EXPECT_TRUE(saw_cancel);
  EXPECT_EQ(Counter(&internal::PerDomainCounters::cancelled, fiber::FIBER_TYPE_ROOT),
            cancelled + 1);
}

TEST_F(CooperativeFiberTest, CountersStayEmptyWithoutCooperativeScheduling) {
  // Set for this test only; `flag_saver_` restores it. With the flag off the fiber gets no tree
  // scheduler, so it has no domain and its body runs without a current schedulable.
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
