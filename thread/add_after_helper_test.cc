/*
 * The helper runs on the default timed-call executor with a `Received` sink, which stores each
 * handed-over callable instead of running it. Each test can then count deliveries and run the
 * callables itself.
 */
#include "thread/add_after_helper.h"

#include <memory>
#include <utility>
#include <vector>

#include "absl/synchronization/mutex.h"
#include "absl/synchronization/notification.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "gtest/gtest.h"
#include "util/functional/to_callback.h"

namespace {

// An add-function target that keeps what it receives.
class Received {
 public:
  thread::AddAfterHelper::AddFunction AddFunction() {
    return [this](thread::Executor::Function f) {
      absl::MutexLock lock(&mu_);
      functions_.push_back(std::move(f));
    };
  }
  size_t count() {
    absl::MutexLock lock(&mu_);
    return functions_.size();
  }
  void WaitForCount(size_t n) {
    absl::MutexLock lock(&mu_);
    // `Await` evaluates the condition with `mu_` held, which the analysis cannot see.
    auto enough = [this, n]() ABSL_NO_THREAD_SAFETY_ANALYSIS { return functions_.size() >= n; };
    mu_.Await(absl::Condition(&enough));
  }
  void RunAll() {
    std::vector<thread::Executor::Function> functions;
    {
      absl::MutexLock lock(&mu_);
      functions.swap(functions_);
    }
    // Runs outside the lock, so a callable may call back into this object.
    for (auto& f : functions) std::move(f)();
  }

 private:
  absl::Mutex mu_;
  std::vector<thread::Executor::Function> functions_;
};

TEST(AddAfterHelperTest, DueWorkReachesTheAddFunction) {
  Received received;
  thread::AddAfterHelper helper(nullptr, received.AddFunction());
  int ran = 0;
  // A zero delay and a past time are both due at once; `WaitForCount(2)` blocks until the timer
  // thread has delivered both.
  helper.ScheduleAddAfter(absl::ZeroDuration(), ToCallback([&ran] { ++ran; }));
  helper.ScheduleAddAfterAt(absl::Now() - absl::Seconds(1), [&ran] { ++ran; });
  received.WaitForCount(2);
  received.RunAll();
  EXPECT_EQ(ran, 2);
}

TEST(AddAfterHelperTest, DestructionHandsDelayedWorkOverAtOnce) {
  Received received;
  int ran = 0;
  {
    thread::AddAfterHelper helper(nullptr, received.AddFunction());
    helper.ScheduleAddAfter(absl::Hours(1), ToCallback([&ran] { ++ran; }));
    helper.ScheduleAddAfterAt(absl::Now() + absl::Hours(1), [&ran] { ++ran; });
    // Both are an hour away, so nothing arrives before the helper is destroyed.
    EXPECT_EQ(received.count(), 0u);
    EXPECT_FALSE(helper.IsShuttingDown());
  }
  // The destructor's shutdown delivered both before returning.
  EXPECT_EQ(received.count(), 2u);
  received.RunAll();
  EXPECT_EQ(ran, 2);
}

TEST(AddAfterHelperTest, AfterShutdownOneShotClosuresAreDeletedUnrun) {
  Received received;
  thread::AddAfterHelper helper(nullptr, received.AddFunction());
  helper.ShutdownAndRunPendingImmediately();
  EXPECT_TRUE(helper.IsShuttingDown());
  auto sentinel = std::make_shared<int>(0);
  bool ran = false;
  helper.ScheduleAddAfter(absl::ZeroDuration(), ToCallback([sentinel, &ran] { ran = true; }));
  helper.ScheduleAddAfterAt(absl::Now(), [sentinel, &ran] { ran = true; });
  // Each refused lambda held a copy of `sentinel`, so a count of 1 shows both were destroyed
  // without running.
  EXPECT_EQ(sentinel.use_count(), 1) << "the refused closures were not deleted";
  EXPECT_EQ(received.count(), 0u);
  EXPECT_FALSE(ran);
}

}  // namespace
