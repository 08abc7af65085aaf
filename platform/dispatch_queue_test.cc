/*
 * Exercises the dispatch queues only through their public calls. Serial queues are tested for
 * ordering, delays, suspension, thread identity, self-release and the self-wait check; the main
 * queue for draining, inline dispatch and running on a chosen thread; and the global queue for
 * plain and delayed blocks. Each test waits on the queue or on a notification before it checks
 * what the blocks recorded.
 */
#include "platform/dispatch_queue.h"

#include <atomic>
#include <thread>
#include <vector>

#include "absl/synchronization/mutex.h"
#include "absl/synchronization/notification.h"
#include "gtest/gtest.h"

namespace {

// Four threads post 500 blocks each at the same time. Each poster's blocks must still arrive in
// its own order, because immediate blocks get non-decreasing due times and each is inserted after
// blocks with an equal due time. The counter catches any two blocks running together.
TEST(SerialQueueTest, KeepsOrderOfEachPosterUnderParallelPosts) {
  auto queue = NVOSerialQueue::Create("test.order");
  constexpr int kPosters = 4;
  constexpr int kPerPoster = 500;
  std::vector<std::vector<int>> seen(kPosters);  // only touched on the queue
  std::atomic<int> concurrent{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      for (int i = 0; i < kPerPoster; ++i) {
        queue->async([&, p, i] {
          if (concurrent.fetch_add(1) != 0) overlapped = true;
          seen[p].push_back(i);
          concurrent.fetch_sub(1);
        });
      }
    });
  }
  for (std::thread& t : posters) t.join();
  // The wait ends only once the queue is idle under its mutex, so the queue thread's writes to
  // seen are visible to the checks that follow.
  queue->waitUntilAllOperationsAreFinished();
  EXPECT_FALSE(overlapped);
  for (int p = 0; p < kPosters; ++p) {
    ASSERT_EQ(seen[p].size(), static_cast<size_t>(kPerPoster));
    for (int i = 0; i < kPerPoster; ++i) ASSERT_EQ(seen[p][i], i) << "poster " << p;
  }
}

TEST(SerialQueueTest, DelayedBlockRunsAfterLaterImmediateOnes) {
  auto queue = NVOSerialQueue::Create("test.delay");
  std::vector<int> order;
  // This block is posted first but is due 20 ms out, so it sorts behind the immediate block, which
  // is due now. The wait below also covers it, since idle requires an empty task list.
  queue->asyncAfter(absl::Milliseconds(20), [&] { order.push_back(2); });
  queue->async([&] { order.push_back(1); });
  queue->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(SerialQueueTest, SuspendHoldsBlocksUntilResume) {
  auto queue = NVOSerialQueue::Create("test.suspend");
  queue->suspend();
  std::atomic<bool> ran{false};
  queue->async([&] { ran = true; });
  // Nothing can run while suspended; a block queued behind the suspension proves it when resumed.
  EXPECT_FALSE(ran);
  queue->resume();
  queue->waitUntilAllOperationsAreFinished();
  EXPECT_TRUE(ran);
}

TEST(SerialQueueTest, IsCurrentOnlyInsideItsBlocks) {
  auto queue = NVOSerialQueue::Create("test.current");
  bool inside = false;
  queue->async([&] { inside = queue->isCurrent(); });
  queue->waitUntilAllOperationsAreFinished();
  EXPECT_TRUE(inside);
  // The test thread is not the queue's thread.
  EXPECT_FALSE(queue->isCurrent());
  EXPECT_EQ(queue->label(), "test.current");
}

// The block holds a second reference. Once the scope has closed, its reset can drop the last one
// on the queue's own thread, which works because the destructor only flags the stop and never
// joins.
TEST(SerialQueueTest, LastReferenceDroppedInsideOwnBlockIsSafe) {
  absl::Notification done;
  {
    auto queue = NVOSerialQueue::Create("test.self");
    std::shared_ptr<NVOSerialQueue> held = queue;
    queue->async([held = std::move(held), &done]() mutable {
      held.reset();
      done.Notify();
    });
  }
  done.WaitForNotification();
}

TEST(SerialQueueDeathTest, WaitingOnOwnQueueIsFatal) {
  EXPECT_DEATH(
      {
        auto queue = NVOSerialQueue::Create("test.deadlock");
        absl::Notification done;
        queue->async([&] {
          // On the queue's thread the check in the wait fails, and its message matches the text
          // expected below.
          queue->waitUntilAllOperationsAreFinished();
          done.Notify();
        });
        done.WaitForNotification();
      },
      "waits for its own queue");
}

TEST(MainQueueTest, BlocksRunOnlyOnTheDrainingThread) {
  NVOMainQueue& main = NVOMainQueue::get();
  // This first drain makes this thread the main thread and empties whatever earlier tests left
  // queued.
  main.drain();
  const std::thread::id drainer = std::this_thread::get_id();
  std::vector<std::thread::id> ran_on;
  std::vector<std::thread> posters;
  for (int p = 0; p < 4; ++p) {
    posters.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        // The posters are not the main thread, so each call queues its block instead of running it
        // inline.
        NVOSafeDispatchOnMain([&] { ran_on.push_back(std::this_thread::get_id()); });
      }
    });
  }
  for (std::thread& t : posters) t.join();
  EXPECT_TRUE(ran_on.empty());
  // 4 posters times 10 blocks gives 40, all run by this drain on this thread.
  EXPECT_EQ(main.drain(), 40u);
  ASSERT_EQ(ran_on.size(), 40u);
  for (std::thread::id id : ran_on) EXPECT_EQ(id, drainer);
}

TEST(MainQueueTest, SafeDispatchRunsInlineOnMainThread) {
  NVOMainQueue& main = NVOMainQueue::get();
  main.drain();
  ASSERT_TRUE(main.isMainThread());
  bool ran = false;
  // On the main thread the block runs inline, so ran is set before the call returns.
  NVOSafeDispatchOnMain([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(MainQueueTest, RunOnAThreadOfChoiceUntilStopped) {
  NVOMainQueue& main = NVOMainQueue::get();
  // The earlier drains cleared the active flag, so run may claim the main thread for the runner.
  std::thread runner([&] { main.run(); });
  absl::Notification ran;
  std::thread::id ran_on;
  main.async([&] {
    ran_on = std::this_thread::get_id();
    ran.Notify();
  });
  ran.WaitForNotification();
  // stop runs as a block inside the runner's loop; run then sees the request at its next wait and
  // returns.
  main.async([&] { main.stop(); });
  const std::thread::id runner_id = runner.get_id();
  runner.join();
  EXPECT_EQ(ran_on, runner_id);
  main.drain();  // hands the main thread back to the test thread
}

TEST(GlobalQueueTest, RunsBlocksAndDelayedBlocks) {
  absl::Mutex mutex;
  int count = 0;
  for (int i = 0; i < 10; ++i) {
    NVOGlobalUserInitiatedQueue().async([&] {
      absl::MutexLock lock(&mutex);
      ++count;
    });
  }
  // The delayed block passes through the delay queue, which posts it to the global queue after 5
  // ms, making 11 blocks in all.
  NVOGlobalUserInitiatedQueue().asyncAfter(absl::Milliseconds(5), [&] {
    absl::MutexLock lock(&mutex);
    ++count;
  });
  absl::MutexLock lock(&mutex);
  auto all_ran = [&count] { return count == 11; };
  // Await releases the mutex while it waits, so the workers can take it to count.
  mutex.Await(absl::Condition(&all_ran));
  EXPECT_EQ(count, 11);
}

}  // namespace
