/*
 * Tests ThreadLocal through its visible effects: per-thread values, vector growth to the id, id
 * reuse with fresh instances, copied references outliving their thread, and instances left alone
 * while the process is dying. Counted's counter shows when instances are deleted.
 */
#include "thread/thread_local.h"

#include <stdlib.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "absl/synchronization/notification.h"
#include "base/failure_handling.h"
#include "gtest/gtest.h"

namespace {

using thread::local::internal::Instance;
using thread::local::internal::Var;

// Counts live objects so tests can see when instances are deleted.
struct Counted {
  // Live Counted objects across all threads; atomic because instances are made and destroyed on
  // worker threads.
  static std::atomic<int> live;
  Counted() { ++live; }
  ~Counted() { --live; }
  int value = 0;
};
std::atomic<int> Counted::live{0};

// A thread that runs one function, then waits until released.
class ParkedThread {
 public:
  // The constructor returns only after f has run on the new thread, which then stays alive,
  // keeping its instances, until Join or destruction.
  template <typename F>
  explicit ParkedThread(F f)
      : thread_([this, f] {
          f();
          ready_.Notify();
          release_.WaitForNotification();
        }) {
    ready_.WaitForNotification();
  }
  ~ParkedThread() { Join(); }

  // Releases the thread and waits for its end.
  void Join() {
    // Guarded because a Notification may be notified only once, and Join can run twice: explicitly
    // and from the destructor.
    if (!release_.HasBeenNotified()) release_.Notify();
    if (thread_.joinable()) thread_.join();
  }

 private:
  absl::Notification ready_;
  absl::Notification release_;
  std::thread thread_;
};

TEST(ThreadLocalTest, EachThreadGetsItsOwnStableInstance) {
  ThreadLocal<int> variable;
  int* mine = variable.pointer();
  EXPECT_EQ(*mine, 0);
  variable.set(5);
  EXPECT_EQ(variable.pointer(), mine);
  int* theirs = nullptr;
  int their_value = -1;
  std::thread([&] {
    theirs = variable.pointer();
    their_value = variable.get();
  }).join();
  EXPECT_NE(theirs, mine);
  EXPECT_EQ(their_value, 0);
  EXPECT_EQ(variable.get(), 5);
}

TEST(ThreadLocalTest, FirstUseGrowsTheThreadsVectorToTheId) {
  std::vector<std::unique_ptr<ThreadLocal<int>>> variables;
  for (int i = 0; i < 6; ++i) variables.push_back(std::make_unique<ThreadLocal<int>>());
  const int64_t id = variables.back()->id();
  size_t before = 1;
  size_t after = 0;
  std::thread([&] {
    before = Var::PerThreadInstanceCountForTesting();
    variables.back()->pointer();
    after = Var::PerThreadInstanceCountForTesting();
  }).join();
  EXPECT_EQ(before, 0u);
  // Only the slot at the id is needed, so the vector holds id + 1 entries.
  EXPECT_EQ(after, static_cast<size_t>(id) + 1);
}

TEST(ThreadLocalTest, DestroyedVariablesIdIsReusedWithAFreshInstance) {
  auto first = std::make_unique<ThreadLocal<Counted>>();
  ThreadLocal<Counted>* variable = first.get();
  const int live_before = Counted::live;
  std::unique_ptr<ThreadLocal<Counted>> second;
  int seen_by_thread = -1;
  {
    absl::Notification has_instance, swapped;
    std::thread worker([&] {
      variable->pointer()->value = 42;
      has_instance.Notify();
      swapped.WaitForNotification();
      // Reads through the second variable, which reuses the id; the nulled slot gives a fresh
      // Counted with value 0, not the 42 written earlier.
      seen_by_thread = variable->pointer()->value;
    });
    has_instance.WaitForNotification();
    EXPECT_EQ(Counted::live, live_before + 1);
    const int64_t id = first->id();
    first.reset();  // clears the worker's entry and deletes its instance
    EXPECT_EQ(Counted::live, live_before);
    second = std::make_unique<ThreadLocal<Counted>>();
    EXPECT_EQ(second->id(), id);
    variable = second.get();
    swapped.Notify();
    worker.join();
  }
  EXPECT_EQ(seen_by_thread, 0);
}

TEST(ThreadLocalTest, CopiedInstanceOutlivesItsThread) {
  ThreadLocal<Counted> variable;
  const int live_before = Counted::live;
  std::thread([&] { variable.pointer()->value = 7; }).join();
  // The thread's end deleted its instance.
  EXPECT_EQ(Counted::live, live_before);

  std::vector<const Instance*> held;
  {
    // Keeps its thread alive while CopyInstances runs, so the list holds exactly that thread's
    // instance.
    ParkedThread parked([&] { variable.pointer()->value = 9; });
    variable.CopyInstances(&held);
    ASSERT_EQ(held.size(), 1u);
  }
  // The parked thread has ended, but the copied reference keeps its Counted alive until the Unref
  // below.
  EXPECT_EQ(Counted::live, live_before + 1);
  EXPECT_EQ(static_cast<const Counted*>(held[0]->value())->value, 9);
  held[0]->Unref();
  EXPECT_EQ(Counted::live, live_before);
}

TEST(ThreadLocalDeathTest, DestroyingWhileTheProcessIsDyingLeavesInstancesAlive) {
  // Runs in a child process because the dying signal cannot be undone; the exit code reports
  // whether the live count survived the variable's destruction.
  EXPECT_EXIT(
      {
        auto variable = std::make_unique<ThreadLocal<Counted>>();
        variable->pointer();
        const int live = Counted::live;
        base::SignalThatProcessIsDying();
        variable.reset();
        _exit(Counted::live == live ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
