/*
 * Exercises the bundle API end to end. The tests cover joining and cancelling every fiber,
 * creator-tree checks, proxies that keep a bundle open until finished, deferred scoped children,
 * distinct scopes that hide cancellation, and cancellable sleeps. The sleep tests use a simulated
 * clock so the deadline is reached by advancing time. The death tests check the messages printed
 * when an unjoined bundle is destroyed and when a scoped child is requested off a fiber.
 */
#include "thread/fiber/bundle.h"

#include <atomic>
#include <thread>

#include "absl/synchronization/notification.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "base/context.h"
#include "gtest/gtest.h"
#include "thread/fiber/fiber.h"
#include "thread/fiber/select.h"
#include "util/time/simulated_clock.h"

namespace thread {
namespace {

// Whether `c` is ready now.
bool Ready(Case c) { return SelectUntil(nullptr, absl::InfinitePast(), {c}) == 0; }

TEST(BundleTest, JoinAllWaitsForEveryFiber) {
  std::atomic<int> done{0};
  Bundle bundle;
  for (int i = 0; i < 8; ++i) {
    bundle.Add([&] {
      // The sleep keeps the fibers running when `JoinAll` is reached, so the count proves the join
      // waited for them.
      absl::SleepFor(absl::Milliseconds(5));
      done.fetch_add(1);
    });
  }
  bundle.JoinAll();
  EXPECT_EQ(done.load(), 8);
}

TEST(BundleTest, FibersRunAsDescendantsOfTheCreator) {
  Bundle bundle;
  // The test body itself is the creator, so it counts as inside the tree.
  EXPECT_TRUE(bundle.IsDescendantAdd());
  std::atomic<bool> inside{false};
  bundle.Add([&] { inside = bundle.IsDescendantAdd(); });
  bool outside = true;
  // A plain `std::thread` has no fiber chain that reaches the creator, so the result is false.
  std::thread([&] { outside = bundle.IsDescendantAdd(); }).join();
  bundle.JoinAll();
  EXPECT_TRUE(inside.load());
  EXPECT_FALSE(outside);
}

TEST(BundleTest, CancelAllCancelsEveryFiber) {
  Bundle bundle;
  std::atomic<int> saw_cancel{0};
  for (int i = 0; i < 4; ++i) {
    bundle.Add([&] {
      // Each fiber blocks until `CancelAll`. It is counted only if the cancel case was chosen and
      // the fiber also reports being cancelled.
      if (Select({OnCancel()}) == 0 && Cancelled()) saw_cancel.fetch_add(1);
    });
  }
  EXPECT_FALSE(bundle.Cancelled());
  EXPECT_FALSE(Ready(bundle.OnCancel()));
  bundle.CancelAll();
  EXPECT_TRUE(bundle.Cancelled());
  EXPECT_TRUE(Ready(bundle.OnCancel()));
  bundle.JoinAll();
  EXPECT_EQ(saw_cancel.load(), 4);
}

TEST(BundleDeathTest, DestroyingAnUnjoinedBundleDies) {
  EXPECT_DEATH({ Bundle bundle; }, "attempting to destroy an unjoined Fiber");
}

TEST(BundleProxyTest, FinishedWithNothingOutstandingGoesAtOnce) {
  Bundle bundle;
  BundleProxy proxy(&bundle);
  Case joinable = bundle.OnJoinable();
  EXPECT_FALSE(Ready(joinable));  // the proxy keeps the bundle open
  proxy.Finished();
  // With nothing added, `Finished` alone makes the bundle joinable.
  EXPECT_TRUE(Ready(joinable));
  bundle.JoinAll();
}

TEST(BundleProxyTest, FinishedProxyGoesWithItsLastFiber) {
  Bundle bundle;
  BundleProxy proxy(&bundle);
  absl::Notification release;
  std::atomic<bool> ran{false};
  // Added from a thread outside the bundle creator's tree.
  std::thread([&] {
    // This fiber blocks on `release`, so the bundle stays unjoinable after `Finished` until the
    // test notifies.
    proxy.Add([&] {
      release.WaitForNotification();
      ran = true;
    });
    proxy.Finished();
  }).join();
  Case joinable = bundle.OnJoinable();
  EXPECT_FALSE(Ready(joinable));
  release.Notify();
  bundle.JoinAll();
  EXPECT_TRUE(ran.load());
}

TEST(ChildFiberScopedTest, RunsOnceStartedAndHoldsUpTheParentsJoin) {
  Bundle bundle;
  std::atomic<bool> child_ran{false};
  absl::Notification started;
  bundle.Add([&] {
    absl::AnyInvocable<void() &&> start =
        ChildFiberScoped(FiberOptions(), [&] { child_ran = true; });
    // Not started yet: the bundle fiber cannot be joined until the child is.
    started.Notify();
    // The sleep gives the child time to run if it had been started early, and it must not have
    // run.
    absl::SleepFor(absl::Milliseconds(10));
    EXPECT_FALSE(child_ran.load());
    std::move(start)();
  });
  started.WaitForNotification();
  bundle.JoinAll();
  EXPECT_TRUE(child_ran.load());
}

TEST(ChildFiberScopedDeathTest, OutsideAFiberDies) {
  // A fresh `std::thread` has no current fiber.
  EXPECT_DEATH(std::thread([] { ChildFiberScoped(FiberOptions(), [] {}); }).join(),
               "The current context must be Fiber::IsFiber\\(\\)");
}

TEST(DistinctFiberScopeTest, GivesAFreshUncancelledFiberForItsLifetime) {
  Bundle bundle;
  std::atomic<bool> cancelled_outside{false}, cancelled_inside{true}, restored{false},
      cancelled_after{false};
  absl::Notification cancelled;
  bundle.Add([&] {
    // Waiting here ensures the fiber observes the cancellation that `CancelAll` already applied.
    cancelled.WaitForNotification();
    Fiber* outer = Fiber::Current();
    cancelled_outside = Cancelled();
    {
      DistinctFiberScope scope;
      // Inside the scope the current fiber differs from the outer one and is not cancelled.
      cancelled_inside = Cancelled() || Fiber::Current() == outer;
    }
    restored = Fiber::Current() == outer;
    // Once the scope ends, the outer fiber's cancellation is visible again.
    cancelled_after = Cancelled();
  });
  bundle.CancelAll();
  cancelled.Notify();
  bundle.JoinAll();
  EXPECT_TRUE(cancelled_outside.load());
  EXPECT_FALSE(cancelled_inside.load());
  EXPECT_TRUE(restored.load());
  EXPECT_TRUE(cancelled_after.load());
}

TEST(CancellableSleepTest, SleepsTheWholeDurationWhenNothingCancels) {
  util::SimulatedClock clock(absl::UnixEpoch());
  std::atomic<int> result{-1};
  Bundle bundle;
  bundle.Add([&] { result = CancellableSleepFor(&clock, absl::Seconds(10)) ? 1 : 0; });
  // Waiting for the sleeper ensures its deadline (epoch+10s) was computed before time moves. At
  // +9s it is still asleep, and at +10s it returns true.
  clock.WaitUntilThreadsAsleep(1);
  clock.AdvanceTime(absl::Seconds(9));
  EXPECT_EQ(result.load(), -1);
  clock.AdvanceTime(absl::Seconds(1));
  bundle.JoinAll();
  EXPECT_EQ(result.load(), 1);
}

TEST(CancellableSleepTest, CancellingTheBundleEndsTheSleep) {
  util::SimulatedClock clock(absl::UnixEpoch());
  std::atomic<int> result{-1};
  Bundle bundle;
  bundle.Add([&] { result = CancellableSleepFor(&clock, absl::Hours(1)) ? 1 : 0; });
  clock.WaitUntilThreadsAsleep(1);
  // Cancelling long before the hour passes ends the sleep with false.
  bundle.CancelAll();
  bundle.JoinAll();
  EXPECT_EQ(result.load(), 0);
}

TEST(CancellableSleepTest, RealClockSleepPassesTheDeadline) {
  const absl::Time start = absl::Now();
  EXPECT_TRUE(CancellableSleepFor(absl::Milliseconds(5)));
  EXPECT_GE(absl::Now() - start, absl::Milliseconds(5));
  // A deadline already in the past returns true at once.
  EXPECT_TRUE(CancellableSleepUntil(absl::InfinitePast()));
}

}  // namespace
}  // namespace thread
