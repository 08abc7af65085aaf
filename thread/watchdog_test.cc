/*
 * Tests WatchDog against a simulated clock that the fixture installs before each test and removes
 * afterwards. Each test advances that clock and then calls the static CheckAlive, which scans the
 * dogs and runs each expired dog's callback. Because the checker reads an approximate clock that
 * is refreshed only at the end of a check, most tests call it twice after moving time. Death tests
 * cover expiry without a callback and misuse that stops the process.
 */
#include "thread/watchdog.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "absl/time/time.h"
#include "gtest/gtest.h"
#include "util/functional/to_callback.h"
#include "util/time/simulated_clock.h"

namespace {

// Gives every test its own simulated clock as the dogs' time source.
class WatchDogTest : public testing::Test {
 protected:
  WatchDogTest() : clock_(absl::FromUnixSeconds(1700000000)) {
    WatchDog::SetClockForTesting(&clock_);
  }
  // Clearing the clock matters because clock_ is destroyed with the fixture, so WatchDog must not
  // keep pointing at it.
  ~WatchDogTest() override { WatchDog::SetClockForTesting(nullptr); }

  // The checker compares against the approximate clock, which a check refreshes at its end:
  // the first check after a clock move sees the old time, the second the new one.
  static void CheckTwice() {
    WatchDog::CheckAlive();
    WatchDog::CheckAlive();
  }

  // A repeatable callback that records each expired dog.
  Callback1<WatchDog*>* Recorder(std::vector<WatchDog*>* expired) {
    // The callback must be permanent: MisuseStops shows that a one-shot callback is rejected.
    return ToPermanentCallback([expired](WatchDog* dog) { expired->push_back(dog); });
  }

  util::SimulatedClock clock_;
};

TEST_F(WatchDogTest, DefaultDog) {
  WatchDog dog;
  EXPECT_EQ(dog.name(), "?");
  EXPECT_EQ(dog.timeout_duration(), absl::Seconds(300));
}

// With a 1 s timeout, 5 s is the boundary and does not expire. At 5.001 s, the first check still
// sees the old approximate time, and only the second check fires the callback.
TEST_F(WatchDogTest, ExpiresAtTheFirstCheckPastTimeoutPlusGrace) {
  std::vector<WatchDog*> expired;
  WatchDog dog("slow", absl::Seconds(1));
  dog.SetCallback(Recorder(&expired));
  clock_.AdvanceTime(absl::Seconds(5));
  CheckTwice();
  EXPECT_TRUE(expired.empty()) << "exactly timeout + grace has not expired yet";
  clock_.AdvanceTime(absl::Milliseconds(1));
  WatchDog::CheckAlive();
  EXPECT_TRUE(expired.empty()) << "the approximate clock still lags";
  WatchDog::CheckAlive();
  ASSERT_EQ(expired.size(), 1u);
  EXPECT_EQ(expired[0], &dog);
}

// Expiry restarts the dog's timer, so further checks at the same time do not fire it again. It
// takes another 10 s to reach the second expiry.
TEST_F(WatchDogTest, CallbackRunsOncePerExpiryAndResetsTheDog) {
  std::vector<WatchDog*> expired;
  WatchDog dog("slow", absl::Seconds(1));
  dog.SetCallback(Recorder(&expired));
  clock_.AdvanceTime(absl::Seconds(10));
  CheckTwice();
  CheckTwice();
  EXPECT_EQ(expired.size(), 1u);
  clock_.AdvanceTime(absl::Seconds(10));
  CheckTwice();
  EXPECT_EQ(expired.size(), 2u);
}

// Calling Alive every 3 s keeps the dog inside its 5 s limit, and the idle dog is skipped. Once
// Alive clears the idle mark, 10 s of silence expires both dogs.
TEST_F(WatchDogTest, AliveAndIdleDogsDoNotExpire) {
  std::vector<WatchDog*> expired;
  WatchDog alive("alive", absl::Seconds(1));
  WatchDog idle("idle", absl::Seconds(1));
  alive.SetCallback(Recorder(&expired));
  idle.SetCallback(Recorder(&expired));
  idle.MarkIdle();
  for (int i = 0; i < 5; ++i) {
    clock_.AdvanceTime(absl::Seconds(3));
    WatchDog::CheckAlive();
    alive.Alive();
  }
  EXPECT_TRUE(expired.empty());
  idle.Alive();  // clears the idle mark
  clock_.AdvanceTime(absl::Seconds(10));
  CheckTwice();
  EXPECT_EQ(expired.size(), 2u);
}

// The checker must survive a callback that deletes its own dog. In the second round only the
// survivor fires, so deleted stays at 1.
TEST_F(WatchDogTest, CallbackMayDestroyItsOwnDog) {
  auto* doomed = new WatchDog("doomed", absl::Seconds(1));
  std::vector<WatchDog*> expired;
  WatchDog survivor("survivor", absl::Seconds(1));
  survivor.SetCallback(Recorder(&expired));
  int deleted = 0;
  doomed->SetCallback(ToPermanentCallback([&deleted](WatchDog* dog) {
    delete dog;
    ++deleted;
  }));
  clock_.AdvanceTime(absl::Seconds(10));
  CheckTwice();
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(expired.size(), 1u);
  clock_.AdvanceTime(absl::Seconds(10));
  CheckTwice();
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(expired.size(), 2u);
}

// Pauses nest, so two PauseChecks calls need two ResumeChecks calls. The 60 s spent paused are
// ignored, and the final resume restarts the timer, so 6 s later the dog expires.
TEST_F(WatchDogTest, PausedChecksIgnoreTimeAndResumeCountsAsAlive) {
  std::vector<WatchDog*> expired;
  WatchDog dog("paused", absl::Seconds(1));
  dog.SetCallback(Recorder(&expired));
  WatchDog::PauseChecks();
  WatchDog::PauseChecks();
  clock_.AdvanceTime(absl::Seconds(60));
  CheckTwice();
  WatchDog::ResumeChecks();
  CheckTwice();
  WatchDog::ResumeChecks();
  CheckTwice();
  EXPECT_TRUE(expired.empty());
  clock_.AdvanceTime(absl::Seconds(6));
  CheckTwice();
  EXPECT_EQ(expired.size(), 1u);
}

// Changing the timeout at 4 s returns the old value of 1 s and restarts the timer. After 5 s more
// there is no expiry, and 2 s after that the dog fires.
TEST_F(WatchDogTest, SetTimeoutDurationReturnsThePreviousAndRestarts) {
  std::vector<WatchDog*> expired;
  WatchDog dog("retimed", absl::Seconds(1));
  dog.SetCallback(Recorder(&expired));
  clock_.AdvanceTime(absl::Seconds(4));
  EXPECT_EQ(dog.SetTimeoutDuration(absl::Seconds(2)), absl::Seconds(1));
  clock_.AdvanceTime(absl::Seconds(5));
  CheckTwice();
  EXPECT_TRUE(expired.empty());
  clock_.AdvanceTime(absl::Seconds(2));
  CheckTwice();
  EXPECT_EQ(expired.size(), 1u);
}

TEST_F(WatchDogTest, PrintStatusReportsTidAndTimeout) {
  WatchDog dog("status", absl::Seconds(7));
  clock_.AdvanceTime(absl::Seconds(3));
  char buffer[200];
  dog.PrintStatus(buffer, sizeof(buffer));
  const std::string status = buffer;
  EXPECT_NE(status.find("last called Alive() 3s ago"), std::string::npos) << status;
  EXPECT_NE(status.find("timeout is 7s;"), std::string::npos) << status;
}

using WatchDogDeathTest = WatchDogTest;

// With no callback, expiry ends the process with a message that names the dog and its thread.
TEST_F(WatchDogDeathTest, ExpiryWithoutCallbackEndsTheProcess) {
  EXPECT_DEATH(
      {
        WatchDog dog("stuck", absl::Seconds(1));
        clock_.AdvanceTime(absl::Seconds(10));
        CheckTwice();
      },
      "Watchdog: stuck \\(pthread id: ");
}

TEST_F(WatchDogDeathTest, MisuseStops) {
  EXPECT_DEATH(WatchDog("short", absl::Milliseconds(999)), "timeout >= absl::Seconds\\(1\\)");
  WatchDog dog("ok", absl::Seconds(1));
  EXPECT_DEATH(dog.SetCallback(ToCallback([](WatchDog*) {})), "callback should be NULL or repeatable");
}

}  // namespace
