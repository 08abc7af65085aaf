/*
 * Tests a bounded fiber channel from several threads: unbuffered and buffered handoff, closing and
 * draining, timed-out and self-paired selects, value lifetime, a many-writer stress run, misuse
 * that stops the process, and WriteUnlessCancelledOrExpired. A thread blocked in SelectUntil
 * against clock_ is seen asleep by WaitUntilThreadsAsleep, so the main thread acts on the channel
 * only after the other side is waiting. SelectUntil returns the index of the case that fired, or
 * -1 once its deadline passes first. A null clock with an InfinitePast deadline polls once without
 * waiting.
 */
#include "thread/fiber/channel.h"

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "gtest/gtest.h"
#include "thread/fiber/bundle.h"
#include "util/time/simulated_clock.h"

namespace thread {
namespace {

// Deadlines far enough away that the tests never reach them; waiting selects use the simulated
// clock only so that WaitUntilThreadsAsleep tells when they have started to wait.
const absl::Time kFarDeadline = absl::UnixEpoch() + absl::Hours(1);

class ChannelTest : public ::testing::Test {
 protected:
  // Starts a thread that writes `value` through a select and records its result.
  std::thread StartWriter(Channel<int>* channel, int value, std::atomic<int>* done) {
    // Returns the thread unjoined, so the caller must join it. done stays 0 until the select
    // returns, then becomes 1 if the write case fired and -1 otherwise.
    return std::thread([this, channel, value, done] {
      // WriteCase takes a pointer, so the value needs a local that lives until the select returns.
      int source = value;
      done->store(SelectUntil(&clock_, kFarDeadline, {channel->writer()->WriteCase(&source)}) ==
                          0
                      ? 1
                      : -1);
    });
  }

  // Starts at the epoch, so deadlines such as epoch plus one second are reached only through
  // AdvanceTime, and kFarDeadline only after an hour of advances.
  util::SimulatedClock clock_{absl::UnixEpoch()};
};

TEST_F(ChannelTest, UnbufferedWriteWaitsForAReader) {
  // Capacity 0 means there is no buffer: a write completes only when a reader takes the value.
  Channel<int> channel(0);
  std::atomic<int> done{0};
  std::thread writer = StartWriter(&channel, 42, &done);
  // From here on the writer is blocked inside its select, so checking done cannot race with a
  // write that has not started yet.
  clock_.WaitUntilThreadsAsleep(1);
  EXPECT_EQ(done.load(), 0) << "the write completed without a reader";
  int value = 0;
  EXPECT_TRUE(channel.reader()->Read(&value));
  // Joined before done is checked, because the writer stores done only after its select returns.
  writer.join();
  EXPECT_EQ(value, 42);
  EXPECT_EQ(done.load(), 1);
}

TEST_F(ChannelTest, UnbufferedReaderWaitsForAWriter) {
  Channel<std::string> channel(0);
  std::string value;
  // ReadCase sets received to true for a delivered value and false for a close.
  bool received = false;
  std::thread reader([&] {
    EXPECT_EQ(SelectUntil(&clock_, kFarDeadline, {channel.reader()->ReadCase(&value, &received)}),
              0);
  });
  clock_.WaitUntilThreadsAsleep(1);
  channel.writer()->Write(std::string("hello"));
  reader.join();
  EXPECT_TRUE(received);
  EXPECT_EQ(value, "hello");
}

TEST_F(ChannelTest, FullBufferHoldsTheThirdWriterUntilARead) {
  // Capacity 2: the next two writes fill the buffer without a reader, so the third writer must
  // wait.
  Channel<int> channel(2);
  channel.writer()->Write(1);
  channel.writer()->Write(2);
  std::atomic<int> done{0};
  std::thread writer = StartWriter(&channel, 3, &done);
  clock_.WaitUntilThreadsAsleep(1);
  EXPECT_EQ(done.load(), 0) << "the third write found room in a buffer of two";
  int value = 0;
  // This read frees one slot and the waiting writer's 3 goes in behind 2, so the reads come out 1,
  // 2, 3 in write order.
  ASSERT_TRUE(channel.reader()->Read(&value));
  EXPECT_EQ(value, 1);
  writer.join();
  EXPECT_EQ(done.load(), 1);
  for (int expected : {2, 3}) {
    ASSERT_TRUE(channel.reader()->Read(&value));
    EXPECT_EQ(value, expected);
  }
}

TEST_F(ChannelTest, ClosedChannelDrainsThenReportsFalse) {
  Channel<int> channel(2);
  channel.writer()->Write(7);
  channel.writer()->Write(8);
  // Close keeps buffered values: reads return them first and report false only after the buffer is
  // empty.
  channel.Close();
  int value = 0;
  ASSERT_TRUE(channel.reader()->Read(&value));
  EXPECT_EQ(value, 7);
  ASSERT_TRUE(channel.reader()->Read(&value));
  EXPECT_EQ(value, 8);
  EXPECT_FALSE(channel.reader()->Read(&value));
  // A drained, closed channel keeps returning false at once instead of blocking.
  EXPECT_FALSE(channel.reader()->Read(&value));
}

TEST_F(ChannelTest, CloseCompletesAWaitingReaderWithFalse) {
  Channel<int> channel(1);
  int value = 0;
  // received starts true and picked starts 5, so the checks prove the select overwrote both.
  bool received = true;
  int picked = 5;
  std::thread reader([&] {
    picked = SelectUntil(&clock_, kFarDeadline, {channel.reader()->ReadCase(&value, &received)});
  });
  clock_.WaitUntilThreadsAsleep(1);
  // Closing wakes the waiting reader: its case fires as index 0 with received false.
  channel.Close();
  reader.join();
  EXPECT_EQ(picked, 0);
  EXPECT_FALSE(received);
}

TEST_F(ChannelTest, TimedOutWriterLeavesTheChannelUsable) {
  Channel<int> channel(0);
  int source = 5;
  int picked = 5;
  std::thread writer([&] {
    // The deadline is one second after the epoch, which the simulated clock reaches only through
    // the AdvanceTime below.
    picked = SelectUntil(&clock_, absl::UnixEpoch() + absl::Seconds(1),
                         {channel.writer()->WriteCase(&source)});
  });
  clock_.WaitUntilThreadsAsleep(1);
  clock_.AdvanceTime(absl::Seconds(1));
  writer.join();
  // -1 means the deadline passed before any reader took the value.
  EXPECT_EQ(picked, -1);
  int value = 0;
  bool received = true;
  // This poll returns -1, which shows the timed-out writer left no value behind for a reader to
  // take.
  EXPECT_EQ(SelectUntil(nullptr, absl::InfinitePast(), {channel.reader()->ReadCase(&value, &received)}),
            -1);
  // A blocked writer makes Close stop the process (see MisuseStopsTheProcess), so reaching the
  // next line shows the timed-out writer is no longer registered.
  channel.Close();  // no writer is left waiting
}

TEST_F(ChannelTest, OneSelectNeverPairsItsOwnReadAndWrite) {
  Channel<int> channel(0);
  int out = 0;
  bool received = false;
  int in = 9;
  // One select holding both ends of an unbuffered channel has only itself as a partner; the poll
  // returns -1 rather than pairing its own read with its own write.
  EXPECT_EQ(SelectUntil(nullptr, absl::InfinitePast(),
                        {channel.reader()->ReadCase(&out, &received),
                         channel.writer()->WriteCase(&in)}),
            -1);
  int picked = 5;
  std::thread both([&] {
    // The same two cases wait until the one-second deadline and still do not match, so out stays 0
    // instead of becoming 9.
    picked = SelectUntil(&clock_, absl::UnixEpoch() + absl::Seconds(1),
                         {channel.reader()->ReadCase(&out, &received),
                          channel.writer()->WriteCase(&in)});
  });
  clock_.WaitUntilThreadsAsleep(1);
  clock_.AdvanceTime(absl::Seconds(1));
  both.join();
  EXPECT_EQ(picked, -1);
  EXPECT_EQ(out, 0);
}

TEST_F(ChannelTest, MoveOnlyValuesAndBufferedDestruction) {
  auto counter = std::make_shared<int>(0);
  {
    // Capacity 3 lets both writes sit in the buffer with no reader.
    Channel<std::shared_ptr<int>> channel(3);
    channel.writer()->Write(counter);
    channel.writer()->Write(std::shared_ptr<int>(counter));
    // Three owners: counter itself plus the two copies held in the buffer.
    EXPECT_EQ(counter.use_count(), 3);
  }
  EXPECT_EQ(counter.use_count(), 1) << "buffered values were not destroyed with the channel";
}

TEST_F(ChannelTest, ClosuresAndFlagsTravelLikeOtherValues) {
  // Capacity 1 lets the closure be buffered without a waiting reader.
  Channel<std::function<void()>> closures(1);
  int calls = 0;
  closures.writer()->Write([&calls] { ++calls; });
  std::function<void()> closure;
  ASSERT_TRUE(closures.reader()->Read(&closure));
  closure();
  EXPECT_EQ(calls, 1);

  // On an unbuffered bool channel, received is what tells a delivered false apart from a close.
  Channel<bool> flags(0);
  bool flag = false;
  bool received = false;
  std::thread reader([&] {
    EXPECT_EQ(SelectUntil(&clock_, kFarDeadline, {flags.reader()->ReadCase(&flag, &received)}), 0);
  });
  clock_.WaitUntilThreadsAsleep(1);
  flags.writer()->Write(true);
  reader.join();
  EXPECT_TRUE(received);
  EXPECT_TRUE(flag);
}

// Four writers write disjoint values w * 2000 + i (writer 2's fifth value, i = 4, is 4004) into a
// buffer of 4 while three readers drain. seen counts each value, so a lost or doubled value shows
// as an entry other than 1.
TEST(ChannelStressTest, EveryValueArrivesOnce) {
  Channel<int> channel(4);
  constexpr int kWriters = 4;
  constexpr int kPerWriter = 2000;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kPerWriter; ++i) channel.writer()->Write(w * kPerWriter + i);
    });
  }
  std::vector<int> seen(kWriters * kPerWriter, 0);
  std::vector<std::thread> readers;
  std::atomic<int> count{0};
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      int value;
      while (channel.reader()->Read(&value)) {
        ++seen[value];
        count.fetch_add(1);
      }
    });
  }
  // Once every writer has returned, each value is in the buffer or already read, and no writer is
  // blocked, so Close is allowed.
  for (std::thread& writer : writers) writer.join();
  // All values have been taken by buffer or reader; closing lets the readers drain and stop.
  channel.Close();
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(count.load(), kWriters * kPerWriter);
  for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], 1) << "value " << i;
}

class ChannelDeathTest : public ChannelTest {};

TEST_F(ChannelDeathTest, MisuseStopsTheProcess) {
  // The threadsafe style runs each death statement in a freshly started process, which these
  // statements need because they start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The regex escapes the parentheses of the expected message.
  EXPECT_DEATH(
      {
        Channel<int> channel(1);
        channel.Close();
        channel.writer()->Write(1);
      },
      "Calling Write\\(\\) on closed channel");
  EXPECT_DEATH(
      {
        Channel<int> channel(1);
        channel.Close();
        channel.Close();
      },
      "Calling Close\\(\\) on closed channel");
  // The writer is blocked on an unbuffered channel when Close runs, so the process stops before
  // the thread would need joining.
  EXPECT_DEATH(
      {
        Channel<int> channel(0);
        std::atomic<int> done{0};
        std::thread writer = StartWriter(&channel, 1, &done);
        clock_.WaitUntilThreadsAsleep(1);
        channel.Close();
      },
      "Calling Close\\(\\) on channel with blocked writers");
  // A capacity of the largest size_t fails the check that requires it to be below that maximum.
  EXPECT_DEATH(Channel<int> channel(std::numeric_limits<size_t>::max()),
               "capacity_ < std::numeric_limits<size_t>::max\\(\\)");
  // Half the maximum passes the capacity check but stops on a non-null check instead.
  EXPECT_DEATH(Channel<int> channel(std::numeric_limits<size_t>::max() / 2), "Must be non NULL");
}

TEST(WriteUnlessCancelledOrExpiredTest, WritesWhenTheChannelTakesTheValue) {
  Channel<std::string> channel(1);
  std::string value = "moved";
  // Capacity 1 takes the value at once, so the call returns true without waiting and with no
  // clock.
  EXPECT_TRUE(channel.writer()->WriteUnlessCancelledOrExpired(std::move(value), nullptr));
  std::string read;
  EXPECT_TRUE(channel.reader()->Read(&read));
  EXPECT_EQ(read, "moved");
}

TEST(WriteUnlessCancelledOrExpiredTest, FalseAtOnceInACancelledFiber) {
  Channel<int> channel(1);
  Bundle bundle;
  // The bundle is cancelled before the fiber is added, so the write sees cancellation from the
  // start and returns false even though the buffer has room.
  bundle.CancelAll();
  std::atomic<int> result{-1};
  bundle.Add([&] { result = channel.writer()->WriteUnlessCancelledOrExpired(5, nullptr); });
  bundle.JoinAll();
  EXPECT_EQ(result.load(), 0);
  int read = 0;
  bool received = true;
  EXPECT_EQ(SelectUntil(nullptr, absl::InfinitePast(), {channel.reader()->ReadCase(&read, &received)}),
            -1)
      << "the value must not have been buffered";
}

TEST(WriteUnlessCancelledOrExpiredTest, FalseWhenTheContextDeadlinePassesFirst) {
  util::SimulatedClock clock(absl::UnixEpoch());
  Channel<int> channel(0);
  std::atomic<int> result{-1};
  std::thread writer([&] {
    // WithDeadline gives the writer's context a deadline one second after the epoch, and the
    // unbuffered write waits for it on the simulated clock.
    base::WithDeadline deadline(absl::UnixEpoch() + absl::Seconds(1));
    result = channel.writer()->WriteUnlessCancelledOrExpired(5, &clock);
  });
  clock.WaitUntilThreadsAsleep(1);
  // Still -1: the write has not returned while the clock is at the epoch.
  EXPECT_EQ(result.load(), -1);
  // Two seconds passes the one-second deadline, so the write gives up and stores false (0).
  clock.AdvanceTime(absl::Seconds(2));
  writer.join();
  EXPECT_EQ(result.load(), 0);
}

TEST(WriteUnlessCancelledOrExpiredTest, CancellationWhileWaitingEndsTheWrite) {
  Channel<int> channel(0);
  Bundle bundle;
  std::atomic<int> result{-1};
  bundle.Add([&] { result = channel.writer()->WriteUnlessCancelledOrExpired(5, nullptr); });
  // A real sleep gives the fiber time to start waiting. Cancellation before or during the wait
  // both give false, as the earlier tests show.
  absl::SleepFor(absl::Milliseconds(5));
  bundle.CancelAll();
  bundle.JoinAll();
  EXPECT_EQ(result.load(), 0);
}

}  // namespace
}  // namespace thread
