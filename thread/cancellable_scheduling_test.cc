/*
 * Tests `Cancel` and `IsActiveExecutorHandle` against a one-worker `ThreadPool`: the empty handle,
 * a pending closure handed back, a running closure refused and then waited for, a handle retired
 * after its closure ran, and a never-issued handle stopping the process.
 */
#include "thread/cancellable_scheduling.h"

#include <memory>
#include <thread>

#include "absl/synchronization/notification.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "gtest/gtest.h"
#include "thread/threadpool.h"
#include "util/functional/to_callback.h"

namespace {

TEST(CancelTest, EmptyHandleIsAlreadyCancelled) {
  // A non-null value, so the test shows that `Cancel` clears `out` even for the empty handle.
  Closure* out = reinterpret_cast<Closure*>(1);
  EXPECT_TRUE(thread::Cancel(0, absl::ZeroDuration(), &out));
  EXPECT_EQ(out, nullptr);
  // 255 is the largest empty handle: shard 255 with key 0.
  EXPECT_FALSE(thread::internal::IsActiveExecutorHandle(255));
}

TEST(CancelTest, PendingClosureIsHandedBack) {
  bool ran = false;
  thread::ExecutorHandle handle = 0;
  {
    ThreadPool pool("cancel", 1);  // not started: the closure cannot run yet
    Closure* closure = ToCallback([&ran] { ran = true; });
    // A time already past, but the pool has no workers yet, so the closure is still pending at
    // `Cancel`.
    thread::AddCancellableAt(&pool, absl::Now() - absl::Seconds(1), closure, &handle);
    EXPECT_TRUE(thread::internal::IsActiveExecutorHandle(handle));
    Closure* out = nullptr;
    EXPECT_TRUE(thread::Cancel(handle, absl::ZeroDuration(), &out));
    // The very closure passed in comes back, now owned by the test.
    EXPECT_EQ(out, closure);
    delete out;
    pool.StartWorkers();
    // Destroying the pool runs the emptied wrapper, which retires the handle.
  }
  EXPECT_FALSE(ran);
  EXPECT_FALSE(thread::internal::IsActiveExecutorHandle(handle));
}

TEST(CancelTest, RunningClosureCannotBeTakenBackButCanBeWaitedFor) {
  ThreadPool pool("cancel", 1);
  pool.StartWorkers();
  absl::Notification started, release;
  bool finished = false;
  thread::ExecutorHandle handle = 0;
  thread::AddCancellable(&pool, absl::ZeroDuration(), ToCallback([&] {
                           started.Notify();
                           release.WaitForNotification();
                           finished = true;
                         }),
                         &handle);
  started.WaitForNotification();
  Closure* out = nullptr;
  // With a zero wait, a running closure makes `Cancel` return false at once and leave `out` null.
  EXPECT_FALSE(thread::Cancel(handle, absl::ZeroDuration(), &out));
  EXPECT_EQ(out, nullptr);
  // Releases the closure only after `Cancel` below has begun to wait.
  std::thread releaser([&] {
    absl::SleepFor(absl::Milliseconds(5));
    release.Notify();
  });
  // Returns once the closure finishes and its wrapper deletes itself, well before the hour;
  // nothing is handed back.
  EXPECT_TRUE(thread::Cancel(handle, absl::Hours(1), &out));
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(finished);
  releaser.join();
}

TEST(CancelTest, HandleStaysActiveUntilTheClosureRan) {
  ThreadPool pool("cancel", 1);
  pool.StartWorkers();
  absl::Notification ran;
  thread::ExecutorHandle handle = 0;
  thread::AddCancellable(&pool, absl::ZeroDuration(), ToCallback([&] { ran.Notify(); }), &handle);
  ran.WaitForNotification();
  // The wrapper is deleted right after its closure returns.
  while (thread::internal::IsActiveExecutorHandle(handle)) std::this_thread::yield();
  Closure* out = nullptr;
  // A retired handle still refers to an issued key, so `Cancel` returns true without stopping.
  EXPECT_TRUE(thread::Cancel(handle, absl::ZeroDuration(), &out));
  EXPECT_EQ(out, nullptr);
}

TEST(CancelDeathTest, NeverIssuedHandleStops) {
  Closure* out = nullptr;
  // Shard 7 with key 2 to the power 52, far above any key that shard has issued.
  const thread::ExecutorHandle forged = 7 | (thread::ExecutorHandle{1} << 60);
  EXPECT_DEATH(thread::Cancel(forged, absl::ZeroDuration(), &out),
               "shard_key < shard->next_key");
}

}  // namespace
