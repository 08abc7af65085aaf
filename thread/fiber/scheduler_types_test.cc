/*
 * Checks CombinerLock and FixedSlotStack. An uncontended call runs on the caller, and contended
 * increments from many threads are counted exactly once each, rising per thread. Execute runs a
 * lambda. The stack pops in reverse push order with inline and heap cells and keeps every slot
 * under concurrent push and pop. Destroying a non-empty stack stops the process.
 */
#include "thread/fiber/scheduler_types.h"

#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace thread {
namespace internal {
namespace {

long RecordThread(void* thread_id) {
  *static_cast<std::thread::id*>(thread_id) = std::this_thread::get_id();
  // A distinctive result, so the test can tell that ExecuteLocked passes fn's return value
  // through.
  return 17;
}

long Increment(void* counter) {
  long* value = static_cast<long*>(counter);
  return ++*value;
}

TEST(CombinerLockTest, UncontendedCallRunsOnTheCaller) {
  CombinerLock lock;
  std::thread::id ran_on;
  EXPECT_EQ(lock.ExecuteLocked(&RecordThread, &ran_on), 17);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  // No thread ever set the waiting bit, so WakeWaiters reports no waiters.
  EXPECT_FALSE(lock.WakeWaiters()) << "nobody waited";
}

TEST(CombinerLockTest, ContendedIncrementsAreNeitherLostNorRepeated) {
  CombinerLock lock;
  long counter = 0;
  constexpr int kThreads = 8;
  constexpr int kPerThread = 100000;
  std::vector<std::thread> threads;
  std::vector<long> last_seen(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const long result = lock.ExecuteLocked(&Increment, &counter);
        // Each result is the counter's value right after this thread's own increment.
        if (result <= last_seen[t]) last_seen[t] = -1;
        if (last_seen[t] >= 0) last_seen[t] = result;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, long{kThreads} * kPerThread);
  for (int t = 0; t < kThreads; ++t) EXPECT_GT(last_seen[t], 0) << "thread " << t;
}

TEST(CombinerLockTest, ExecuteRunsALambda) {
  CombinerLock lock;
  int value = 1;
  auto twice = [&] { value *= 2; };
  lock.Execute(twice);
  EXPECT_EQ(value, 2);
}

base::scheduling::Schedulable* FakeSlot(int i) {
  // Distinct non-zero fake pointers, because a cell holding 0 counts as empty.
  return reinterpret_cast<base::scheduling::Schedulable*>(static_cast<uintptr_t>(64 * (i + 1)));
}

TEST(FixedSlotStackTest, PopsInReverseOrderInlineAndOnTheHeap) {
  // Capacities 1 and 32 use the inline cells, and 33 is the smallest that uses heap cells.
  for (int capacity : {1, 32, 33}) {
    FixedSlotStack stack(capacity);
    EXPECT_EQ(stack.cells_on_heap(), capacity > 32) << "capacity " << capacity;
    for (int i = 0; i < capacity; ++i) stack.Push(base::scheduling::Slot(FakeSlot(i)));
    for (int i = capacity - 1; i >= 0; --i) {
      EXPECT_EQ(stack.Pop().get(), FakeSlot(i)) << "capacity " << capacity << " cell " << i;
    }
  }
}

TEST(FixedSlotStackTest, ConcurrentPushAndPopKeepEverySlot) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 10000;
  // Capacity equals the thread count and each thread holds at most one slot in the stack, so
  // pushes never exceed the capacity.
  FixedSlotStack stack(kThreads);
  std::vector<std::thread> threads;
  std::vector<int> mismatches(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        stack.Push(base::scheduling::Slot(FakeSlot(t)));
        // Pop spins rather than return an empty value, so a null here would mean a slot went
        // missing.
        if (stack.Pop().get() == nullptr) ++mismatches[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0);
}

TEST(SchedulerTypesDeathTest, DestroyingWithPendingWorkStopsTheProcess) {
  EXPECT_DEATH(
      {
        FixedSlotStack stack(2);
        stack.Push(base::scheduling::Slot(FakeSlot(0)));
      },
      "stack not empty");
}

}  // namespace
}  // namespace internal
}  // namespace thread
