/*
 * Exercises CancellableClosure through the Cancel results the tests expect: 1 with the unrun
 * closure handed back when it had not started, 2 on a repeated cancel, 3 after it finished and 0
 * while it runs. WaitUntil takes a deadline in Unix milliseconds and, when asked, runs a pending
 * closure on the calling thread. The wrapper also reports the context the wrapped closure
 * captured. As the tests use it, the wrapper holds two references: Unref drops one, and Run or a
 * second Unref drops the other.
 */
#include "util/callback/cancellable_closure.h"

#include <cstdint>
#include <limits>
#include <thread>

#include "absl/synchronization/notification.h"
#include "absl/time/time.h"
#include "base/context.h"
#include "gtest/gtest.h"
#include "util/functional/to_callback.h"

namespace {

using util::callback::CancellableClosure;

// Reads the context a closure captured.
class ContextProbe : public Closure {
 public:
  // Derives from Closure only to call its ContextOf on another closure; the probe itself is never
  // run.
  static absl::Time DeadlineOf(Closure* closure) { return ContextOf(closure)->deadline(); }
  void Run() override {}
};

// A deadline in milliseconds that never comes, so WaitUntil waits for the closure without timing
// out.
constexpr int64_t kForever = std::numeric_limits<int64_t>::max();

TEST(CancellableClosureTest, CancelBeforeRunHandsTheClosureBack) {
  int runs = 0;
  CancellableClosure* wrapper = CancellableClosure::New(ToCallback([&runs] { ++runs; }));
  Closure* unrun = nullptr;
  EXPECT_EQ(wrapper->Cancel(&unrun), 1);
  ASSERT_NE(unrun, nullptr);
  Closure* again = nullptr;
  EXPECT_EQ(wrapper->Cancel(&again), 2);
  EXPECT_EQ(again, nullptr);
  // After a cancel the closure counts as complete, so a wait that may not run it still succeeds.
  EXPECT_TRUE(wrapper->WaitUntil(kForever, /*run_if_not_started=*/false));
  wrapper->Unref();
  wrapper->Run();  // the runner's reference: runs nothing and frees the wrapper
  EXPECT_EQ(runs, 0);
  // The closure that was handed back still runs normally, outside the wrapper.
  unrun->Run();
  EXPECT_EQ(runs, 1);
}

TEST(CancellableClosureTest, CancelAfterRunReportsDone) {
  int runs = 0;
  CancellableClosure* wrapper = CancellableClosure::New(ToCallback([&runs] { ++runs; }));
  wrapper->Run();
  EXPECT_EQ(runs, 1);
  // A non-null marker, so the test sees Cancel write null into it.
  Closure* unrun = reinterpret_cast<Closure*>(1);
  EXPECT_EQ(wrapper->Cancel(&unrun), 3);
  EXPECT_EQ(unrun, nullptr);
  // A deadline of 0 is long past, so this returns at once; it is true because the run has
  // finished.
  EXPECT_TRUE(wrapper->WaitUntil(0, false));
  wrapper->Unref();
}

TEST(CancellableClosureTest, CancelDuringRunReportsRunning) {
  absl::Notification started, finish;
  CancellableClosure* wrapper = CancellableClosure::New(ToCallback([&] {
    started.Notify();
    finish.WaitForNotification();
  }));
  std::thread runner([wrapper] { wrapper->Run(); });
  started.WaitForNotification();
  Closure* unrun = nullptr;
  EXPECT_EQ(wrapper->Cancel(&unrun), 0);
  EXPECT_EQ(unrun, nullptr);
  // The epoch is already past, so WaitUntil returns at once, and false because the closure is
  // still inside Run.
  EXPECT_FALSE(wrapper->WaitUntil(absl::ToUnixMillis(absl::UnixEpoch()), false))
      << "a running closure counted as complete";
  finish.Notify();
  EXPECT_TRUE(wrapper->WaitUntil(kForever, false));
  runner.join();
  wrapper->Unref();
}

TEST(CancellableClosureTest, WaitUntilRunsAPendingClosureHere) {
  std::thread::id ran_on;
  CancellableClosure* wrapper =
      CancellableClosure::New(ToCallback([&ran_on] { ran_on = std::this_thread::get_id(); }));
  EXPECT_TRUE(wrapper->WaitUntil(kForever, /*run_if_not_started=*/true));
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  wrapper->Unref();
  wrapper->Run();  // already done: only drops the last reference
}

TEST(CancellableClosureTest, WrapperCarriesTheWrappedClosuresContext) {
  const absl::Time deadline = absl::FromUnixSeconds(4000000000);
  Closure* inner;
  {
    base::WithDeadline scope(deadline);
    inner = ToCallback([] {});
  }
  // inner is made inside the deadline scope and the wrapper outside it, so the match shows that
  // the wrapper takes the inner closure's context and not its own.
  CancellableClosure* wrapper = CancellableClosure::New(inner);
  EXPECT_EQ(ContextProbe::DeadlineOf(wrapper), deadline);
  Closure* unrun = nullptr;
  wrapper->Cancel(&unrun);
  // Cancel handed back the unrun closure, so the test deletes it; the two Unrefs then drop both
  // wrapper references.
  delete unrun;
  wrapper->Unref();
  wrapper->Unref();
}

}  // namespace
