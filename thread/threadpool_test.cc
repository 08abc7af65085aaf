/*
 * Tests `ThreadPool` through its public interface. It covers the order of closures queued before
 * the start, bounded and ready-to-run scheduling, and what destruction does with queued and
 * delayed work. It also covers clamping of past times, dropped empty callables, worker identity,
 * the watchdog under a simulated clock, the obsolete constructor and the checks that stop the
 * process. `Blocker` holds a worker at a known point, and `Order` records which closures ran and
 * in what order.
 */
#include "thread/threadpool.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "absl/log/scoped_mock_log.h"
#include "absl/synchronization/mutex.h"
#include "absl/synchronization/notification.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/functional/to_callback.h"
#include "util/time/simulated_clock.h"

namespace {

using ::testing::_;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Occupies one worker until released.
class Blocker {
 public:
  // Holding the only worker lets tests fill the queue behind it. The destructor releases the
  // worker, so a pool destroyed afterwards never waits on it forever.
  explicit Blocker(ThreadPool* pool) {
    pool->Schedule([this] {
      started_.Notify();
      release_.WaitForNotification();
    });
  }
  ~Blocker() { Release(); }
  void WaitUntilRunning() { started_.WaitForNotification(); }
  void Release() {
    // Guarded because an `absl::Notification` may be notified only once.
    if (!release_.HasBeenNotified()) release_.Notify();
  }

 private:
  absl::Notification started_;
  absl::Notification release_;
};

// Records the order in which closures ran.
class Order {
 public:
  thread::Executor::Function Append(int value) {
    // Captures `this`, so the `Order` must outlive every pool it is scheduled on.
    return [this, value] {
      absl::MutexLock lock(&mu_);
      values_.push_back(value);
    };
  }
  std::vector<int> values() {
    absl::MutexLock lock(&mu_);
    return values_;
  }

 private:
  absl::Mutex mu_;
  std::vector<int> values_;
};

TEST(ThreadPoolTest, ZeroThreadsFallsBackToOneWithAWarning) {
  absl::ScopedMockLog log;
  EXPECT_CALL(log, Log(absl::LogSeverity::kWarning, _,
                       "Attempted to create ThreadPool (name: x) with num_threads=0, falling back "
                       "to num_threads=1."));
  log.StartCapturingLogs();
  ThreadPool pool("x", 0);
  EXPECT_EQ(pool.num_threads(), 1);
}

TEST(ThreadPoolTest, ClosuresScheduledBeforeStartRunAfterItInOrder) {
  Order order;
  {
    ThreadPool pool("ordered", 1);
    // Nothing runs before `StartWorkers`. With one worker, the closures run strictly in queue
    // order, and destroying the pool at the end of the scope waits for all ten.
    for (int i = 0; i < 10; ++i) pool.Schedule(order.Append(i));
    EXPECT_EQ(pool.num_pending_closures(), 10);
    EXPECT_TRUE(order.values().empty());
    pool.StartWorkers();
  }
  EXPECT_THAT(order.values(), ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8, 9));
}

TEST(ThreadPoolTest, BoundedQueueRefusesOnceAnEntryWaits) {
  Order order;
  ThreadPool pool("bounded", 1);
  pool.SetQueueCapacity(1);
  pool.StartWorkers();
  Blocker blocker(&pool);
  blocker.WaitUntilRunning();
  // With the only worker held, the capacity-1 queue takes one closure and refuses a second.
  EXPECT_TRUE(pool.TrySchedule(order.Append(1)));
  EXPECT_FALSE(pool.TrySchedule(order.Append(2)));
  EXPECT_EQ(pool.queue_capacity(), 1);
  blocker.Release();
  while (pool.queue_count() > 0) absl::SleepFor(absl::Milliseconds(1));
  EXPECT_TRUE(pool.TrySchedule(order.Append(3)));
}

TEST(ThreadPoolTest, ScheduleIfReadyToRunNeedsAnIdleWorker) {
  bool ran = false;
  ThreadPool unstarted("ready", 2);
  // An unstarted pool has no idle worker, so the call fails and nothing is queued.
  EXPECT_FALSE(unstarted.ScheduleIfReadyToRun([&] { ran = true; }));
  EXPECT_EQ(unstarted.queue_count(), 0);

  ThreadPool pool("ready", 1);
  pool.StartWorkers();
  absl::Notification done;
  // The worker becomes idle at some point; from then on the call succeeds.
  while (!pool.ScheduleIfReadyToRun([&] { done.Notify(); })) absl::SleepFor(absl::Milliseconds(1));
  done.WaitForNotification();
  EXPECT_FALSE(ran);
}

TEST(ThreadPoolTest, DestroyingAStartedPoolRunsQueuedAndDelayedWork) {
  Order order;
  {
    ThreadPool pool("drain", 1);
    pool.StartWorkers();
    Blocker blocker(&pool);
    // Both delayed closures are due in an hour, but destruction runs them at once. Sorting ignores
    // when each one ran.
    pool.ScheduleAfterForMigration(absl::Hours(1), order.Append(1));
    pool.ScheduleAt(absl::Now() + absl::Hours(1), order.Append(2));
    pool.Schedule(order.Append(3));
    blocker.Release();
  }
  std::vector<int> values = order.values();
  std::sort(values.begin(), values.end());
  EXPECT_THAT(values, ElementsAre(1, 2, 3));
}

TEST(ThreadPoolTest, DestroyingAnUnstartedPoolDeletesQueuedWorkUnrun) {
  auto sentinel = std::make_shared<int>(0);
  bool ran = false;
  {
    ThreadPool pool("unstarted", 2);
    pool.Schedule([sentinel, &ran] { ran = true; });
    pool.Schedule([sentinel, &ran] { ran = true; });
    pool.SetQueueCapacity(5);  // drops both
    pool.Schedule([sentinel, &ran] { ran = true; });
  }
  EXPECT_FALSE(ran);
  // A use count of 1 shows that every copy captured by the dropped and unrun closures was
  // destroyed.
  EXPECT_EQ(sentinel.use_count(), 1);
}

TEST(ThreadPoolTest, TimesBeforeTheEpochRunSoon) {
  ThreadPool pool("epoch", 1);
  pool.StartWorkers();
  absl::Notification past, infinite_past, migrated;
  // A time before the epoch, the infinite past and a negative delay all run soon instead of being
  // refused.
  pool.ScheduleAt(absl::UnixEpoch() - absl::Seconds(10), [&] { past.Notify(); });
  pool.ScheduleAt(absl::InfinitePast(), [&] { infinite_past.Notify(); });
  pool.ScheduleAfterForMigration(-absl::Hours(1), [&] { migrated.Notify(); });
  past.WaitForNotification();
  infinite_past.WaitForNotification();
  migrated.WaitForNotification();
}

TEST(ThreadPoolTest, EmptyCallablesAreDroppedAndNeverStopAWorker) {
  ThreadPool pool("empty", 1);
  pool.StartWorkers();
  // An empty callable is dropped. The closure after it shows the worker was not stopped by a null
  // in the queue.
  EXPECT_FALSE(pool.TrySchedule(nullptr));
  EXPECT_FALSE(pool.ScheduleIfReadyToRun(nullptr));
  pool.Schedule(nullptr);
  pool.ScheduleAt(absl::Now(), nullptr);
  absl::Notification ran;
  pool.Schedule([&] { ran.Notify(); });
  ran.WaitForNotification();
}

TEST(ThreadPoolTest, WorkersRunAsThePoolsCurrentExecutorWithNamedThreads) {
  ThreadPool pool("named", 2);
  pool.StartWorkers();
  absl::Notification ran;
  thread::Executor* current = nullptr;
  std::string name;
  pool.Schedule([&] {
    current = thread::Executor::CurrentExecutor();
    name = LiveThread_Name(Thread_GetMyLiveThread());
    ran.Notify();
  });
  ran.WaitForNotification();
  EXPECT_EQ(current, &pool);
  EXPECT_THAT(name, testing::StartsWith("named/"));
}

TEST(ThreadPoolTest, WatchdogReportsOnlyTheBusyWorker) {
  util::SimulatedClock clock(absl::FromUnixSeconds(1700000000));
  WatchDog::SetClockForTesting(&clock);
  std::vector<std::string> expired;
  {
    ThreadPool pool("watched", 2);
    pool.SetWatchdogTimeout(1);
    Callback1<WatchDog*>* record =
        ToPermanentCallback([&expired](WatchDog* dog) { expired.push_back(dog->name()); });
    pool.SetWatchdogCallback(record);
    pool.StartWorkers();
    Blocker blocker(&pool);
    blocker.WaitUntilRunning();
    // The simulated clock jumps 10 seconds past the 1-second timeout. Only the blocked worker's
    // dog expires, because the other worker is idle, and the second check adds no further report.
    clock.AdvanceTime(absl::Seconds(10));
    WatchDog::CheckAlive();
    WatchDog::CheckAlive();
    blocker.Release();
  }
  WatchDog::SetClockForTesting(nullptr);
  ASSERT_EQ(expired.size(), 1u);
  EXPECT_THAT(expired[0], testing::StartsWith("ThreadPool worker watched/"));
}

TEST(ThreadPoolTest, ObsoleteConstructorWarnsAndBoundsTheQueue) {
  absl::ScopedMockLog log;
  EXPECT_CALL(log, Log(absl::LogSeverity::kWarning, _,
                       "Obsolete ThreadPool constructor usage: num_threads=2 and "
                       "normal_threads=3 do not match"));
  EXPECT_CALL(log, Log(absl::LogSeverity::kWarning, _,
                       "Obsolete ThreadPool constructor usage: normal_delay_msec=5 must be zero"));
  log.StartCapturingLogs();
  // Capacity 4 and 2 threads; 3 and 5 only cause the warnings.
  ThreadPool pool(4, 2, 3, 5);
  EXPECT_EQ(pool.queue_capacity(), 4);
  EXPECT_EQ(pool.num_threads(), 2);
}

TEST(ThreadPoolDeathTest, SettersAfterStartStop) {
  ThreadPool pool("late", 1);
  pool.StartWorkers();
  EXPECT_DEATH(pool.SetNiceLevel(1), "!started_");
  EXPECT_DEATH(pool.SetQueueCapacity(3), "!started_");
  // A second `StartWorkers` fails the same check as the setters.
  EXPECT_DEATH(pool.StartWorkers(), "!started_");
}

TEST(ThreadPoolDeathTest, BadArgumentsStop) {
  // Unlike zero, a negative count is not corrected and fails the check.
  EXPECT_DEATH(ThreadPool("negative", -1), "num_threads > 0");
  ThreadPool pool("callback", 1);
  // A callback from `ToCallback` is not repeatable, so the setter refuses it.
  EXPECT_DEATH(pool.SetWatchdogCallback(static_cast<Closure*>(ToCallback([] {}))),
               "callback == nullptr \\|\\| callback->IsRepeatable\\(\\)");
}

}  // namespace
