/*
 * Tests CommonFiberThreadPool in several areas: how requested stack sizes map to size classes,
 * which idle thread a class hands out, how a release pass trims surplus idle threads, how shutdown
 * treats busy threads, and the list of pools. A test peer reaches into the pool to swap its clock,
 * hold the reaper flag and read per-class active counts. Fixture tests start each thread by hand,
 * register it as active, give it one empty work item and wait for it to go idle. Threads change
 * state asynchronously, so most checks poll through Eventually.
 */
#include "thread/fiber/internal/fiber_thread_pool.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "absl/synchronization/notification.h"
#include "absl/time/clock.h"
#include "gtest/gtest.h"
#include "thread/fiber/fiber.h"
#include "util/time/simulated_clock.h"

namespace thread {

class CommonFiberThreadPoolTestPeer {
 public:
  // Tests that advance this clock change how old idle threads look to the release pass.
  static void SetClock(CommonFiberThreadPool* pool, util::Clock* clock) { pool->clock_ = clock; }
  // Claims the reaper flag so that no reaper thread starts, or gives it back.
  static void SuppressReaper(CommonFiberThreadPool* pool, bool suppress) {
    pool->periodic_release_thread_running_.store(suppress);
  }
  static bool ReaperRunning(const CommonFiberThreadPool* pool) {
    return pool->periodic_release_thread_running_.load();
  }
  static int ActiveInClass(const CommonFiberThreadPool* pool, int stack_class) {
    int active = 0;
    // Reads num_active under the pool's lock so the count is not torn by a thread changing state
    // at the same moment.
    pool->Locked([&] { active = pool->lists_[stack_class].num_active; });
    return active;
  }
};

namespace {

using Peer = CommonFiberThreadPoolTestPeer;

// Polls until `condition` holds; the pool's threads change state on their own schedule.
template <typename Condition>
bool Eventually(Condition condition) {
  // 20000 polls of 1 ms bound the wait at roughly 20 seconds; the condition is checked once more
  // after the last sleep.
  for (int i = 0; i < 20000; ++i) {
    if (condition()) return true;
    absl::SleepFor(absl::Milliseconds(1));
  }
  return condition();
}

// Classes double from 4096 bytes: 4096 is class 0, 4097 rounds up to class 1 (8192), 16384 is
// class 2, 65536 is class 4. A request of 0 uses the default, so default 8192 gives class 1; with
// default 0, or with requests of 40000 and 1000000, the result is class 4.
TEST(StackSizeClassTest, RequestsMapToClasses) {
  struct Case {
    size_t requested;
    int default_size;
    int stack_class;
  };
  for (const Case& c : std::vector<Case>{{0, 65536, 4},
                                         {4096, 65536, 0},
                                         {40000, 65536, 4},
                                         {1000000, 65536, 4},
                                         {0, 0, 4},
                                         {1, 65536, 0},
                                         {4097, 65536, 1},
                                         {16384, 65536, 2},
                                         {0, 8192, 1}}) {
    EXPECT_EQ(internal::InternalRequestedStackSizeToStackSizeClass(c.requested, c.default_size),
              c.stack_class)
        << "requested " << c.requested << " default " << c.default_size;
  }
  EXPECT_EQ(internal::StackSizeClassToStackSize(0), 4096u);
  EXPECT_EQ(internal::StackSizeClassToStackSize(4), 65536u);
  EXPECT_EQ(internal::StackSizeToStackSizeClass(internal::kDefaultRequiredStackSize), 9);
}

// A test pool whose threads are started by hand; the reaper is kept out unless a test lets it.
class FiberThreadPoolTest : public ::testing::Test {
 protected:
  // The pool starts at the simulated Unix epoch, and with the reaper flag held the release pass
  // runs only when a test calls it directly.
  FiberThreadPoolTest() {
    Peer::SetClock(pool_.get(), &clock_);
    Peer::SuppressReaper(pool_.get(), true);
  }
  ~FiberThreadPoolTest() override {
    // A test may already have destroyed the pool itself.
    if (pool_ == nullptr) return;
    // The flag is handed back before destruction, as DestroyingThePoolWaitsForBusyThreads also
    // does.
    Peer::SuppressReaper(pool_.get(), false);
    pool_.reset();
  }

  // Starts a thread of `stack_class` and waits until it has gone idle after a first work item.
  CommonFiberNoncooperativeThread* StartIdleThread(int stack_class) {
    Options options;
    options.set_stack_size(static_cast<int64_t>(internal::StackSizeClassToStackSize(stack_class)));
    auto* thread = new CommonFiberNoncooperativeThread(options, "pool-test", pool_.get());
    // Counting idle threads first lets the wait look for exactly one more, even when earlier
    // threads are already idle.
    const int idle_before = pool_->Stats().idle_threads;
    // Registered as active before it starts, so going idle after the empty work item moves it from
    // active to idle.
    pool_->AddNewActiveThread(thread);
    thread->Start();
    thread->PostWork([] {});
    EXPECT_TRUE(Eventually([&] { return pool_->Stats().idle_threads == idle_before + 1; }));
    return thread;
  }

  // Posts `work` to an idle thread taken from the pool; it goes idle again afterwards.
  void RunOn(CommonFiberThread* thread, std::function<void()> work) {
    // The pool hands out the base type; posting work is only on the noncooperative thread.
    static_cast<CommonFiberNoncooperativeThread*>(thread)->PostWork(std::move(work));
  }

  util::SimulatedClock clock_{absl::UnixEpoch()};
  // Restores every flag a test sets, so tests don't leak reaper settings into each other.
  absl::FlagSaver flag_saver_;
  std::unique_ptr<CommonFiberThreadPool> pool_ =
      std::make_unique<CommonFiberThreadPool>("fiber-pool-test");
};

TEST_F(FiberThreadPoolTest, MostRecentlyIdledThreadIsTakenFirst) {
  CommonFiberNoncooperativeThread* first = StartIdleThread(0);
  CommonFiberNoncooperativeThread* second = StartIdleThread(0);
  StartIdleThread(1);
  // Per class, idle threads come back last in first out: `second` went idle after `first`. The
  // class 1 thread is never returned for class 0, and an empty class returns null.
  EXPECT_EQ(pool_->TryGetIdleThread(0), second);
  EXPECT_EQ(pool_->TryGetIdleThread(0), first);
  EXPECT_EQ(pool_->TryGetIdleThread(0), nullptr);
  EXPECT_EQ(pool_->TryGetIdleThread(2), nullptr);
  struct CommonFiberThreadPool::Stats stats = pool_->Stats();
  // The two threads taken out count as active until their work finishes.
  EXPECT_EQ(stats.active_threads, 2);
  EXPECT_EQ(stats.idle_threads, 1);
  // Run `first` once more: it becomes the most recently idled one.
  RunOn(first, [] {});
  RunOn(second, [] {});
  // Both go idle again in an order set by their own threads, so either may be on top.
  ASSERT_TRUE(Eventually([&] { return pool_->Stats().idle_threads == 3; }));
  CommonFiberThread* taken = pool_->TryGetIdleThread(0);
  EXPECT_TRUE(taken == first || taken == second);
  // Hands the taken thread back, so it is idle again rather than left taken out.
  RunOn(taken, [] {});
}

TEST_F(FiberThreadPoolTest, ReaperPassEndsOneOfSixExpiredIdleThreads) {
  // Minimum 5 idle, expiry after 1000 ms, 7 ms between deaths. Six threads idle at time 0 are all
  // expired after 2 s, so one pass ends the one surplus thread and asks to run again in 7 ms.
  FLAGS_switchto_domain_min_idle_threads = 5;
  FLAGS_switchto_domain_idle_thread_timeout_ms = 1000;
  FLAGS_switchto_domain_idle_thread_death_interval_ms = 7;
  for (int i = 0; i < 6; ++i) StartIdleThread(2);
  clock_.AdvanceTime(absl::Seconds(2));
  EXPECT_EQ(pool_->PeriodicReleaseIdleThreads(), absl::Milliseconds(7));
  ASSERT_TRUE(Eventually([&] {
    struct CommonFiberThreadPool::Stats stats = pool_->Stats();
    return stats.idle_threads == 5 && stats.active_threads == 0;
  }));
  // Five left: no surplus.
  EXPECT_EQ(pool_->PeriodicReleaseIdleThreads(), absl::InfiniteDuration());
  EXPECT_EQ(pool_->Stats().idle_threads, 5);
  // The two direct calls above each count as one pass.
  EXPECT_EQ(pool_->Stats().release_passes, 2);
}

TEST_F(FiberThreadPoolTest, YoungSurplusIsKeptForASecond) {
  FLAGS_switchto_domain_min_idle_threads = 5;
  FLAGS_switchto_domain_idle_thread_timeout_ms = 1000;
  for (int i = 0; i < 6; ++i) StartIdleThread(3);
  // At 999 ms nothing has expired, so all six stay. The pass asks to run again in a full second,
  // not in the 1 ms left before expiry.
  clock_.AdvanceTime(absl::Milliseconds(999));
  EXPECT_EQ(pool_->PeriodicReleaseIdleThreads(), absl::Seconds(1));
  EXPECT_EQ(pool_->Stats().idle_threads, 6);
}

TEST_F(FiberThreadPoolTest, ReaperEndsSurplusThreadsAndThenItself) {
  FLAGS_switchto_domain_min_idle_threads = 5;
  // Timeout 0 with the real clock makes every idle thread expire at once. Seven threads over a
  // minimum of 5 need two ending passes, and then a third that finds no surplus and lets the
  // reaper clear its flag and stop.
  FLAGS_switchto_domain_idle_thread_timeout_ms = 0;
  FLAGS_switchto_domain_idle_thread_death_interval_ms = 1;
  FLAGS_fiber_thread_reaper_cooldown_ms = 1;
  Peer::SetClock(pool_.get(), util::Clock::RealClock());
  for (int i = 0; i < 7; ++i) StartIdleThread(0);
  Peer::SuppressReaper(pool_.get(), false);
  pool_->MaybeSpawnPeriodicReleaseThread();
  EXPECT_TRUE(Eventually([&] {
    return pool_->Stats().idle_threads == 5 && !Peer::ReaperRunning(pool_.get());
  }));
  EXPECT_GE(pool_->Stats().release_passes, 3);
  Peer::SuppressReaper(pool_.get(), true);
}

TEST_F(FiberThreadPoolTest, AfterWaitForThreadsABusyThreadEndsWhenItsWorkIsDone) {
  StartIdleThread(0);
  StartIdleThread(0);
  CommonFiberThread* busy = pool_->TryGetIdleThread(0);
  ASSERT_NE(busy, nullptr);
  absl::Notification release;
  RunOn(busy, [&] { release.WaitForNotification(); });
  // Returns while the busy thread is still blocked on `release`; only the idle thread ends right
  // away.
  pool_->WaitForThreads();
  EXPECT_EQ(pool_->Stats().idle_threads, 0);
  // The idle thread ends at once; the busy one stays until its work is done.
  EXPECT_TRUE(Eventually([&] { return pool_->Stats().active_threads == 1; }));
  release.Notify();
  EXPECT_TRUE(Eventually([&] { return pool_->Stats().active_threads == 0; }));
  // After WaitForThreads the busy thread ends when its work returns, instead of going back to
  // idle.
  EXPECT_EQ(pool_->Stats().idle_threads, 0);
}

TEST_F(FiberThreadPoolTest, DestroyingThePoolWaitsForBusyThreads) {
  CommonFiberNoncooperativeThread* busy = StartIdleThread(4);
  ASSERT_EQ(pool_->TryGetIdleThread(4), busy);
  std::atomic<bool> work_done{false};
  RunOn(busy, [&] {
    absl::SleepFor(absl::Milliseconds(20));
    work_done = true;
  });
  Peer::SuppressReaper(pool_.get(), false);
  // Destruction blocks until the 20 ms work item has set work_done.
  pool_.reset();
  EXPECT_TRUE(work_done.load());
}

TEST_F(FiberThreadPoolTest, GetStatsListsThePools) {
  // Creates the default preemptive pool if needed, so both it and the fixture's pool appear, each
  // exactly once.
  GetPreemptiveThreadPool();
  std::vector<struct CommonFiberThreadPool::Stats> all = CommonFiberThreadPool::GetStats();
  auto named = [&](absl::string_view name) {
    return std::count_if(all.begin(), all.end(),
                         [&](const struct CommonFiberThreadPool::Stats& s) { return s.name == name; });
  };
  EXPECT_EQ(named("default-preemptive-thread-pool"), 1);
  EXPECT_EQ(named("fiber-pool-test"), 1);
}

TEST(PreemptivePoolTest, AFiberReusesTheMostRecentlyIdledThreadOfItsClass) {
  // Nothing else in this binary asks for 8 KiB stacks.
  FiberOptions options;
  // 8192 bytes is stack class 1.
  options.SetStackSize(8192);
  CommonFiberThreadPool* pool = GetPreemptiveThreadPool();
  pthread_t first_thread, second_thread;
  Fiber first(NormalFiberType(), [&] { first_thread = pthread_self(); }, options);
  first.Join();
  // The first fiber's thread has gone idle.
  ASSERT_TRUE(Eventually([&] { return Peer::ActiveInClass(pool, 1) == 0; }));
  Fiber second(NormalFiberType(), [&] { second_thread = pthread_self(); }, options);
  second.Join();
  EXPECT_TRUE(pthread_equal(first_thread, second_thread));
}

TEST(PreemptivePoolTest, FibersRunOnPoolThreadsOfTheirClass) {
  FiberOptions options;
  // 4096 bytes is stack class 0.
  options.SetStackSize(4096);
  CommonFiberThreadPool* pool = GetPreemptiveThreadPool();
  Fiber fiber(NormalFiberType(), [] {}, options);
  fiber.Join();
  // The thread goes idle right after the body; it then serves the next fiber of its class.
  ASSERT_TRUE(Eventually([&] {
    CommonFiberThread* idle = pool->TryGetIdleThread(0);
    if (idle == nullptr) return false;
    // Handing it one empty item returns it to idle instead of leaving it taken out.
    static_cast<CommonFiberNoncooperativeThread*>(idle)->PostWork([] {});
    return true;
  }));
}

}  // namespace
}  // namespace thread
