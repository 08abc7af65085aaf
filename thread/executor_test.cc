/*
 * Tests the default-executor choice inside death-test child processes, where `DefaultExecutor` has
 * not yet chosen and flags can be set first; a child reports the outcome through its exit code.
 * Further tests check that inline executors run work inside `Schedule` as the current executor,
 * that the timed-call executor refuses `ScheduleIfReadyToRun`, and that `Delay` and `DelayUntil`
 * run work on the timer thread even for negative delays or times before the epoch.
 */
#include "thread/executor.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>

#include "absl/flags/flag.h"
#include "absl/synchronization/notification.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "base/context.h"
#include "gtest/gtest.h"
#include "thread/threadpool.h"

namespace {

// Checks what DefaultExecutor() chose; runs in a death-test child, where the choice is fresh.
[[noreturn]] void ExpectDefaultPoolAndExit(int threads) {
  auto* pool = dynamic_cast<ThreadPool*>(thread::Executor::DefaultExecutor());
  if (pool == nullptr || pool->thread_name_prefix() != "DefaultExecutor" ||
      pool->num_threads() != threads) {
    // Exit code 1 means the default is not the expected pool, and code 2 means a later call
    // returned a different executor.
    _exit(1);
  }
  absl::Notification ran;
  pool->Schedule([&] { ran.Notify(); });  // only a started pool runs it
  ran.WaitForNotification();
  // `_exit` ends the child without running exit handlers or static destructors while pool workers
  // are still alive.
  _exit(thread::Executor::DefaultExecutor() == pool ? 0 : 2);
}

TEST(DefaultExecutorDeathTest, IsAStartedPoolWithOneWorkerPerCpuUpTo32) {
  const int cpus = static_cast<int>(std::thread::hardware_concurrency());
  // The expected worker count is min(CPUs, 32), following the flag's rule for a value below 1.
  EXPECT_EXIT(ExpectDefaultPoolAndExit(std::min(cpus, 32)), testing::ExitedWithCode(0), "");
}

TEST(DefaultExecutorDeathTest, ThreadsFlagSetsTheWorkerCount) {
  // Set before the first `DefaultExecutor` call in the child, so the pool is made with exactly 3
  // workers.
  EXPECT_EXIT(
      {
        FLAGS_default_executor_threads = 3;
        ExpectDefaultPoolAndExit(3);
      },
      testing::ExitedWithCode(0), "");
}

// The child first checks that the flag was rewritten to "threadpool" (exit code 3 if not), then
// that the fallback pool was made; the warning text must show on the child's output.
TEST(DefaultExecutorDeathTest, EventManagerFallsBackToThePoolWithAWarning) {
  const int cpus = static_cast<int>(std::thread::hardware_concurrency());
  EXPECT_EXIT(
      {
        absl::SetFlag(&FLAGS_default_executor, "eventmanager2");
        thread::Executor::DefaultExecutor();
        if (absl::GetFlag(FLAGS_default_executor) != "threadpool") _exit(3);
        ExpectDefaultPoolAndExit(std::min(cpus, 32));
      },
      testing::ExitedWithCode(0),
      "default executor of \"eventmanager2\" was requested but was not linked into the binary.*"
      "Falling back to \"threadpool\"\\.");
}

// An unknown name leaves no executor to choose, so the CHECK message must appear.
TEST(DefaultExecutorDeathTest, UnknownNameStops) {
  EXPECT_DEATH(
      {
        absl::SetFlag(&FLAGS_default_executor, "foo");
        thread::Executor::DefaultExecutor();
      },
      "\"foo\" is not a valid value for --default_executor");
}

// The inner executor becomes current only while its callable runs; afterwards the outer one is
// current again, and outside both it is null.
TEST(InlineExecutorTest, RunsInsideScheduleAsTheCurrentExecutor) {
  std::unique_ptr<thread::InlineExecutor> outer(thread::NewInlineExecutor());
  std::unique_ptr<thread::InlineExecutor> inner(thread::NewSynchronizedInlineExecutor());
  thread::Executor* seen_outer = nullptr;
  thread::Executor* seen_inner = nullptr;
  thread::Executor* after_inner = nullptr;
  outer->Schedule([&] {
    seen_outer = thread::Executor::CurrentExecutor();
    inner->Schedule([&] { seen_inner = thread::Executor::CurrentExecutor(); });
    after_inner = thread::Executor::CurrentExecutor();
  });
  EXPECT_EQ(seen_outer, outer.get());
  EXPECT_EQ(seen_inner, inner.get());
  EXPECT_EQ(after_inner, outer.get());
  EXPECT_EQ(thread::Executor::CurrentExecutor(), nullptr);
  EXPECT_TRUE(thread::InlineExecutorInternal::IsInlineExecutor(outer.get()));
  EXPECT_TRUE(thread::InlineExecutorInternal::IsInlineExecutor(thread::SingletonInlineExecutor()));
  EXPECT_FALSE(thread::InlineExecutorInternal::IsInlineExecutor(nullptr));
  // The timed-call executor is a different class, so the cast fails.
  EXPECT_FALSE(
      thread::InlineExecutorInternal::IsInlineExecutor(thread::SingletonTimedCallExecutor()));
}

TEST(InlineExecutorTest, TimedWorkRunsInlineOnTheTimerThreadEvenBeforeTheEpoch) {
  std::unique_ptr<thread::InlineExecutor> executor(thread::NewInlineExecutor());
  absl::Notification ran;
  thread::Executor* seen = nullptr;
  // The time is clamped to one second after the epoch, so the work is due at once; it runs through
  // `Schedule` on the timer thread, which sets the executor as current.
  executor->ScheduleAt(absl::UnixEpoch() - absl::Hours(1), [&] {
    seen = thread::Executor::CurrentExecutor();
    ran.Notify();
  });
  ran.WaitForNotification();
  EXPECT_EQ(seen, executor.get());
}

TEST(TimedCallExecutorTest, ScheduleIfReadyToRunRefuses) {
  bool ran = false;
  // The refused callable is destroyed unrun.
  EXPECT_FALSE(thread::SingletonTimedCallExecutor()->ScheduleIfReadyToRun([&] { ran = true; }));
  absl::Notification later;
  // Work scheduled afterwards runs first, so `ran` still being false shows the refused callable
  // was never queued.
  thread::SingletonTimedCallExecutor()->Schedule([&] { later.Notify(); });
  later.WaitForNotification();
  EXPECT_FALSE(ran);
}

TEST(ExecutorTest, NegativeDelayRunsSoonOnTheTimerThreadUnderTheCallersContext) {
  absl::Notification ran;
  std::string status;
  std::thread::id runner;
  {
    // The status exists only inside this scope, while the callable runs later, so seeing it proves
    // the context was captured at `Delay`.
    base::WithThreadStatus scope("scheduled by test");
    thread::Executor::Delay(-absl::Seconds(5), [&] {
      const char* current = base::CurrentThreadStatus();
      status = current == nullptr ? "" : current;
      runner = std::this_thread::get_id();
      ran.Notify();
    });
  }
  ran.WaitForNotification();
  EXPECT_EQ(status, "scheduled by test");
  // It runs on the timer thread, not on the test thread.
  EXPECT_NE(runner, std::this_thread::get_id());
}

TEST(ExecutorTest, DelayUntilBeforeTheEpochRunsInsteadOfStopping) {
  absl::Notification ran;
  // `InfinitePast()` is clamped to one second after the epoch rather than stopping the process.
  thread::Executor::DelayUntil(absl::InfinitePast(), [&] { ran.Notify(); });
  ran.WaitForNotification();
}

}  // namespace
