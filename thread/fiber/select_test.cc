/*
 * Exercises SelectUntil and Select with PermanentEvent and the two constant cases, covering polls
 * with absl::InfinitePast(), waits with no limit, and timed waits on real time and on a
 * util::SimulatedClock. Each simulated-time test runs the select on a second thread and waits
 * until that thread sleeps in the clock before it advances time or notifies, which fixes the order
 * of deadline and notification. Notifying an event after its select has returned checks that the
 * select left no case linked.
 */
#include "thread/fiber/select.h"

#include <thread>

#include "absl/time/clock.h"
#include "gtest/gtest.h"
#include "util/time/simulated_clock.h"

namespace thread {
namespace {

TEST(SelectTest, PollReturnsTheNotifiedEventAndLinksNothingOtherwise) {
  PermanentEvent notified;
  notified.Notify();
  PermanentEvent quiet;
  // Only the second case is ready, so the poll returns 1 even though the quiet case comes first in
  // the list.
  EXPECT_EQ(SelectUntil(nullptr, absl::InfinitePast(), {quiet.AsCase(), notified.AsCase()}), 1);
  // With nothing ready the poll returns -1 at once, because InfinitePast never waits.
  EXPECT_EQ(SelectUntil(nullptr, absl::InfinitePast(), {quiet.AsCase()}), -1);
  // Had the poll linked its case, this notification would touch a dead select's state.
  quiet.Notify();
  EXPECT_TRUE(quiet.HasBeenNotified());
  // The same poll now returns 0, because the latch stays set once notified.
  EXPECT_EQ(SelectUntil(nullptr, absl::InfinitePast(), {quiet.AsCase()}), 0);
}

TEST(SelectTest, PollOfNoCasesReturnsAtOnce) {
  // A poll with no cases just returns -1. Only Select, which has no deadline, rejects an empty
  // list.
  EXPECT_EQ(SelectUntil(nullptr, absl::InfinitePast(), {}), -1);
}

TEST(SelectDeathTest, SelectOfNoCasesStopsTheProcess) {
  // The CHECK in Select fails, and the test matches its message.
  EXPECT_DEATH(Select({}), "No cases provided");
}

TEST(SelectTest, EveryReadyCaseCanWin) {
  PermanentEvent first;
  PermanentEvent second;
  first.Notify();
  second.Notify();
  int wins[2] = {0, 0};
  // Both events are ready, so the random order decides each select. Over 200 rounds each index
  // should win at least once, and a fixed order would leave one count at zero.
  for (int i = 0; i < 200; ++i) {
    const int picked = Select({first.AsCase(), second.AsCase()});
    ASSERT_GE(picked, 0);
    ASSERT_LE(picked, 1);
    ++wins[picked];
  }
  EXPECT_GT(wins[0], 0);
  EXPECT_GT(wins[1], 0);
}

TEST(SelectTest, ManyCasesPickAValidIndex) {
  PermanentEvent events[6];
  events[4].Notify();
  absl::InlinedVector<Case, 4> cases;
  // Six cases exceed the vector's inline capacity of 4. Only events[4] is notified, so every
  // select must return 4.
  for (PermanentEvent& event : events) cases.push_back(event.AsCase());
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Select(cases), 4);
}

TEST(SelectTest, SimulatedDeadlinePassesForAnUnnotifiedEvent) {
  util::SimulatedClock clock(absl::UnixEpoch());
  PermanentEvent event;
  int picked = 5;
  std::thread waiter([&] {
    picked = SelectUntil(&clock, absl::UnixEpoch() + absl::Seconds(10), {event.AsCase()});
  });
  // Once the select thread is asleep, its case is linked and its timed wait has begun before time
  // moves.
  clock.WaitUntilThreadsAsleep(1);
  // The clock now reads exactly epoch plus 10 seconds, which is the deadline. A deadline that has
  // been reached counts as passed, so the select returns -1.
  clock.AdvanceTime(absl::Seconds(10));
  waiter.join();
  EXPECT_EQ(picked, -1);
  // The timed-out case was unlinked: a later notification finds no waiter.
  event.Notify();
}

TEST(SelectTest, NotificationBeforeTheDeadlineWins) {
  util::SimulatedClock clock(absl::UnixEpoch());
  PermanentEvent quiet;
  PermanentEvent event;
  int picked = 5;
  std::thread waiter([&] {
    picked = SelectUntil(&clock, absl::UnixEpoch() + absl::Seconds(10),
                         {quiet.AsCase(), event.AsCase()});
  });
  clock.WaitUntilThreadsAsleep(1);
  // The clock still reads the epoch, so the notification decides the select with index 1 before
  // the deadline.
  event.Notify();
  waiter.join();
  EXPECT_EQ(picked, 1);
  // Moving past the old deadline and then notifying the quiet event checks that the returned
  // select left nothing behind.
  clock.AdvanceTime(absl::Seconds(10));
  quiet.Notify();
}

TEST(SelectTest, RealTimeNotificationFromAnotherThreadWins) {
  PermanentEvent event;
  std::thread notifier([&] { event.Notify(); });
  // The never-ready case cannot complete, so only Notify can decide this select. Whether Notify
  // runs before or during the select, the result is 1.
  EXPECT_EQ(Select({NonSelectableCase(), event.AsCase()}), 1);
  notifier.join();
}

TEST(SelectTest, RealTimeDeadlinePasses) {
  PermanentEvent event;
  const absl::Time start = absl::Now();
  EXPECT_EQ(SelectUntil(nullptr, start + absl::Milliseconds(10), {event.AsCase()}), -1);
  // The select returns only after the real-time deadline, so at least 10 ms have passed.
  EXPECT_GE(absl::Now() - start, absl::Milliseconds(10));
}

TEST(SelectTest, ConstantCases) {
  // The always-ready case wins over the never-ready one with index 1.
  EXPECT_EQ(Select({NonSelectableCase(), AlwaysSelectableCase()}), 1);
  EXPECT_EQ(SelectUntil(nullptr, absl::InfinitePast(), {AlwaysSelectableCase()}), 0);
  util::SimulatedClock clock(absl::UnixEpoch());
  // A deadline the clock has already reached returns at once.
  EXPECT_EQ(SelectUntil(&clock, absl::UnixEpoch(), {NonSelectableCase()}), -1);
  int picked = 5;
  std::thread waiter([&] {
    // A never-ready case on its own can end only through the deadline.
    picked = SelectUntil(&clock, absl::UnixEpoch() + absl::Seconds(1), {NonSelectableCase()});
  });
  clock.WaitUntilThreadsAsleep(1);
  clock.AdvanceTime(absl::Seconds(1));
  waiter.join();
  EXPECT_EQ(picked, -1);
}

TEST(SelectTest, OneNotificationWakesEverySelectWaitingOnTheEvent) {
  PermanentEvent event;
  constexpr int kWaiters = 4;
  int picked[kWaiters];
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&, i] { picked[i] = Select({NonSelectableCase(), event.AsCase()}); });
  }
  // Some threads may not have entered Select yet. They still get 1, because a notified latch
  // completes later selects at once, and Notify completes the ones already linked.
  event.Notify();
  for (std::thread& waiter : waiters) waiter.join();
  for (int i = 0; i < kWaiters; ++i) EXPECT_EQ(picked[i], 1) << "waiter " << i;
}

TEST(SelectTest, RandomSequenceIsTheGaloisShiftRegister) {
  InitRand32();
  const uint32_t r = internal::NextRand32();
  // One step of the sequence shifts left by one and, when the top bit was set before the shift,
  // XORs in a fixed mask. The test checks that two consecutive values obey this step.
  const uint32_t expected = (r << 1) ^ ((r & 0x80000000u) != 0 ? 0x400007u : 0u);
  EXPECT_EQ(internal::NextRand32(), expected);
}

}  // namespace
}  // namespace thread
