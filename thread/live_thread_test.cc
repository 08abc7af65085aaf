/*
 * Tests the registry of live threads: the loading thread is recorded as "main", a registered
 * thread is listed while it lives and drops out after it ends, an iteration skips threads made
 * live during it, and a record being visited is not freed until its visitor returns. It also
 * covers the signal-safe iteration, debug names with and without a fiber name, and the fatal check
 * on making a record live twice. RegisteredThread keeps a registered std::thread parked on a
 * notification, so its record stays live for as long as a test needs it.
 */
#include "thread/live_thread.h"

#include <string>
#include <thread>
#include <vector>

#include "absl/synchronization/notification.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "thread/fiber_name.h"

namespace {

using ::testing::Contains;
using ::testing::Not;

// A std::thread that registers itself as an external thread and stays alive until released.
class RegisteredThread {
 public:
  // The constructor returns only after the thread has registered, so record() and name() are
  // already set when a caller reads them; prefix is captured by value because the parameter ends
  // when the constructor returns.
  explicit RegisteredThread(std::string prefix)
      : thread_([this, prefix] {
          record_ = Thread_RegisterExternalThread(prefix);
          name_ = LiveThread_Name(record_);
          registered_.Notify();
          // Parks the thread so its record stays listed until Release or destruction.
          release_.WaitForNotification();
        }) {
    registered_.WaitForNotification();
  }
  ~RegisteredThread() {
    // Release must come before join, or join would wait forever on a thread blocked in
    // WaitForNotification.
    Release();
    thread_.join();
  }

  void Release() {
    // A Notification may be notified only once, so this check lets a test call Release and the
    // destructor call it again.
    if (!release_.HasBeenNotified()) release_.Notify();
  }
  const LiveThread* record() const { return record_; }
  const std::string& name() const { return name_; }

 private:
  absl::Notification registered_;
  absl::Notification release_;
  const LiveThread* record_ = nullptr;
  std::string name_;
  // Declared last, so the notifications and the fields the body writes are built before the thread
  // starts, which happens as soon as this member is constructed.
  std::thread thread_;
};

std::vector<std::string> LiveNames() {
  std::vector<std::string> names;
  thread::internal::ForEachLiveThread(
      [&](const LiveThread* thread) { names.push_back(LiveThread_Name(thread)); });
  return names;
}

TEST(LiveThreadTest, LoadingThreadIsMain) {
  ASSERT_NE(Thread_MainLiveThread(), nullptr);
  EXPECT_STREQ(LiveThread_NamePrefix(Thread_MainLiveThread()), "main");
  EXPECT_EQ(Thread_GetMyLiveThread(), Thread_MainLiveThread());
}

TEST(LiveThreadTest, RegisteredThreadsAreListedUntilTheyEnd) {
  std::string name;
  {
    RegisteredThread worker("worker");
    name = worker.name();
    EXPECT_THAT(LiveNames(), Contains(name));
    // The main thread already has a record, so registering it again returns that record instead of
    // making a second one.
    EXPECT_EQ(Thread_RegisterExternalThread("other"), Thread_MainLiveThread())
        << "registering a thread that has a record made a second one";
  }
  // The worker's destructor has joined it, so its record is gone from the list.
  EXPECT_THAT(LiveNames(), Not(Contains(name)));
}

TEST(LiveThreadTest, ThreadMadeLiveDuringAnIterationIsNotVisited) {
  std::unique_ptr<RegisteredThread> latecomer;
  std::vector<std::string> visited;
  thread::internal::ForEachLiveThread([&](const LiveThread* thread) {
    // Starts the new thread during the first visit only; the constructor waits until that thread
    // has registered.
    if (latecomer == nullptr) latecomer = std::make_unique<RegisteredThread>("latecomer");
    visited.push_back(LiveThread_Name(thread));
  });
  ASSERT_NE(latecomer, nullptr);
  EXPECT_THAT(visited, Not(Contains(latecomer->name())));
  // A fresh iteration does list it, so its absence above comes from when it was added, not from a
  // failed registration.
  EXPECT_THAT(LiveNames(), Contains(latecomer->name()));
}

TEST(LiveThreadTest, EndingThreadStaysLinkedWhileVisited) {
  auto ending = std::make_unique<RegisteredThread>("ending");
  const LiveThread* record = ending->record();
  const std::string name = ending->name();
  bool seen = false;
  std::thread joiner;
  thread::internal::ForEachLiveThread([&](const LiveThread* thread) {
    if (thread != record) return;
    seen = true;
    // Lets the thread end; the reset in the joiner then blocks in join until the removal can
    // finish.
    ending->Release();
    // The thread now ends and waits in its record's removal until this visitor returns.
    joiner = std::thread([&] { ending.reset(); });
    // Gives the ending thread time to reach its removal, so the name read below would read a freed
    // record if removal did not wait for this visitor.
    absl::SleepFor(absl::Milliseconds(20));
    EXPECT_EQ(LiveThread_Name(thread), name) << "the record was freed while being visited";
  });
  // Joined only after the iteration has returned, because the removal it waits on cannot finish
  // before then.
  joiner.join();
  EXPECT_TRUE(seen);
  EXPECT_THAT(LiveNames(), Not(Contains(name)));
}

TEST(LiveThreadTest, SignalSafeIterationVisitsEveryRecord) {
  RegisteredThread worker("signal_safe");
  std::vector<std::string> names;
  // The signal-safe form takes a plain function pointer and a void* argument, so the lambda
  // captures nothing and receives the vector through arg.
  ASSERT_TRUE(thread::internal::ForEachLiveThreadSignalSafe(
      [](void* arg, const LiveThread* thread) {
        static_cast<std::vector<std::string>*>(arg)->push_back(LiveThread_Name(thread));
      },
      &names));
  EXPECT_THAT(names, Contains(worker.name()));
}

TEST(DebugNameTest, NameWithAndWithoutFiber) {
  std::string plain, with_fiber, name;
  RegisteredThread pool("pool");
  // A second thread registered under the same prefix gets its own name, which is what both
  // DebugName results are compared with.
  std::thread([&] {
    LiveThread* record = Thread_RegisterExternalThread("pool");
    name = LiveThread_Name(record);
    plain = thread::DebugName();
    thread::InternalSetCurrentFiberName("f1");
    with_fiber = thread::DebugName();
  }).join();
  EXPECT_EQ(plain, name);
  EXPECT_EQ(with_fiber, "f1 (" + name + ")");
  std::string unregistered;
  std::thread([&] { unregistered = thread::DebugName(); }).join();
  // A thread that never registered has no record, and DebugName gives "undefined".
  EXPECT_EQ(unregistered, "undefined");
}

// The test thread already has a live record, so making another record live on it trips the check
// that its holder is empty.
TEST(LiveThreadDeathTest, MakeLiveTwiceDies) {
  EXPECT_DEATH(
      {
        auto* second = new LiveThread("second");
        second->MakeLive();
      },
      "static_cast<LiveThread\\*>\\(nullptr\\) == live_thread_holder->get\\(\\)");
}

TEST(LiveThreadTest, ProcessIsNeverMigrated) {
  EXPECT_EQ(thread::internal::GetProcessMigrationCount(), 0);
}

}  // namespace
