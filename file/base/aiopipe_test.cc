/*
 * Exercises `AIOPipe` against `AsyncWriteFile`, a test file that records every asynchronous write
 * in a shared `AsyncFileState` and completes it as its options say: inline by default, held until
 * the test calls `CompleteOne`/`CompleteAll` under `Completion::kManual`, or as
 * `Completion::kThread` arranges. Each test builds a pipe over such a file, drives requests
 * through `Done` completions and `Control` arguments, then checks offsets, recorded writes, file
 * contents, completion counts and the pipe's counters. Fixture teardown closes the file only after
 * the test body has destroyed its pipe, so every queued write has ended first.
 */
#include "file/base/aiopipe.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "absl/log/log_entry.h"
#include "absl/log/log_sink.h"
#include "absl/log/log_sink_registry.h"
#include "absl/strings/match.h"
#include "file/base/asyncio.h"
#include "file/base/options.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "iobuffer/iobuffer.h"
#include "testing/async_write_file.h"
#include "testing/scoped_log_collector.h"

namespace {

using file_testing::AsyncFileOptions;
using file_testing::AsyncFileState;
using file_testing::AsyncWriteFile;
using file_testing::Completion;
using ::testing::ElementsAre;
using ::testing::Pair;

// A completion that counts its calls and remembers the last result and the stack depth at which
// it ran.
class Done : public AsyncIO {
 public:
  // The address of a local stands for the stack depth of this call; equal addresses across calls
  // mean the completions ran at the same depth.
  void Finish(int error, int64_t bytes) override {
    char marker;
    frame_ = reinterpret_cast<uintptr_t>(&marker);
    error_ = error;
    bytes_ = bytes;
    ++calls_;
  }
  int calls() const { return calls_.load(); }
  int error() const { return error_; }
  int64_t bytes() const { return bytes_; }
  uintptr_t frame() const { return frame_; }

 private:
  // Atomic because completions may run on a file or pipe thread while the test thread reads the
  // count.
  std::atomic<int> calls_{0};
  int error_ = 0;
  int64_t bytes_ = -1;
  uintptr_t frame_ = 0;
};

// The pipe does not own the buffer, so callers keep the returned pointer alive until the write has
// completed; with the default memory of -1 the budget is charged `n` bytes.
std::unique_ptr<IOBuffer> Data(int64_t n, char c = 'x') {
  auto data = std::make_unique<IOBuffer>();
  const std::string bytes(n, c);
  data->Append(bytes.data(), bytes.size());
  return data;
}

// `memory` stays at -1, so admission charges the data's unread bytes.
AIOPipe::ControlArgs Control(AIOPipe::Mode mode, AIOPipe::Action action = AIOPipe::PUSH_BACK,
                             AsyncIO* callback = nullptr) {
  AIOPipe::ControlArgs control;
  control.mode = mode;
  control.action = action;
  control.callback = callback;
  return control;
}

AsyncFileOptions Completing(Completion completion) {
  AsyncFileOptions options;
  options.completion = completion;
  return options;
}

// The file refuses each async write, which the pipe completes with error -1 and 0 bytes.
AsyncFileOptions Refusing() {
  AsyncFileOptions options;
  options.refuse_async = true;
  return options;
}

// A file without async writes breaks the pipe constructor's precondition; used only by the death
// test.
AsyncFileOptions Synchronous() {
  AsyncFileOptions options;
  options.supports_async = false;
  return options;
}

// The file of a test, closed at its end (after the pipe, which is declared later).
class PipeTest : public ::testing::Test {
 protected:
  // Each call replaces `file_`, so only the last file made is closed in `TearDown`.
  File* MakeFile(AsyncFileOptions options = {}) {
    file_ = new AsyncWriteFile(&state_, std::move(options));
    return file_;
  }
  void TearDown() override {
    if (file_ != nullptr) file_->Close(file::Defaults()).IgnoreError();
  }

  AsyncFileState state_;
  File* file_ = nullptr;
};

// Starting at the file position 100, offsets add up: 100, 100 + 10 = 110, 110 + 20 = 130.
TEST_F(PipeTest, AppendsLandAtConsecutiveOffsetsFromTheFilePosition) {
  File* file = MakeFile();
  ASSERT_TRUE(file->Seek(100, file::Defaults()).ok());
  AIOPipe pipe(file, 10, 1000);
  auto a = Data(10, 'a'), b = Data(20, 'b'), c = Data(30, 'c');
  int64_t offsets[3] = {-1, -1, -1};
  Done done[3];
  ASSERT_TRUE(pipe.AppendAsync(a.get(), &offsets[0], &done[0], Control(AIOPipe::BLOCK)));
  ASSERT_TRUE(pipe.AppendAsync(b.get(), &offsets[1], &done[1], Control(AIOPipe::BLOCK)));
  ASSERT_TRUE(pipe.AppendAsync(c.get(), &offsets[2], &done[2], Control(AIOPipe::BLOCK)));
  pipe.Flush(true, nullptr);

  EXPECT_THAT(offsets, ElementsAre(100, 110, 130));
  EXPECT_THAT(state_.AsyncWrites(),
              ElementsAre(Pair(100, std::string(10, 'a')), Pair(110, std::string(20, 'b')),
                          Pair(130, std::string(30, 'c'))));
  EXPECT_EQ(state_.Contents().substr(100),
            std::string(10, 'a') + std::string(20, 'b') + std::string(30, 'c'));
  for (const Done& d : done) EXPECT_EQ(d.calls(), 1);
  EXPECT_EQ(done[2].bytes(), 30);
  EXPECT_EQ(pipe.Validate(), 0);
}

// With `max_ops` 0 no operation may wait in the queue, so even the first ordinary request is
// refused; the FORCE write becomes active and is held by the manual file, and the PUSH_FRONT write
// is queued past the limit, giving 2 completions and 20 bytes at offsets 0 to 19.
TEST_F(PipeTest, NoRoomForQueuedOpsAdmitsOnlyForcedAndFrontRequests) {
  AIOPipe pipe(MakeFile(Completing(Completion::kManual)), 0, 1000);
  auto data = Data(10);
  Done done;
  EXPECT_FALSE(pipe.PWriteAsync(0, data.get(), nullptr, &done, Control(AIOPipe::NONBLOCK)));
  // Modes other than BLOCK and FORCE refuse like NONBLOCK.
  EXPECT_FALSE(
      pipe.PWriteAsync(0, data.get(), nullptr, &done, Control(static_cast<AIOPipe::Mode>(7))));
  EXPECT_TRUE(pipe.PWriteAsync(0, data.get(), nullptr, &done, Control(AIOPipe::FORCE)));
  EXPECT_TRUE(pipe.PWriteAsync(10, data.get(), nullptr, &done,
                               Control(AIOPipe::NONBLOCK, AIOPipe::PUSH_FRONT)));
  state_.CompleteAll();
  EXPECT_EQ(done.calls(), 2);
  EXPECT_EQ(state_.Contents(), std::string(20, 'x'));
}

// Budget 100 with 60 bytes in flight: adding 50 would make 110, so the NONBLOCK append is refused
// and its callback kept. Completing the first write drops the pending bytes to 0, the callback
// gets Finish(0, 0), and the retry fits.
TEST_F(PipeTest, RefusedRequestIsNotifiedAfterTheNextCompletion) {
  AIOPipe pipe(MakeFile(Completing(Completion::kManual)), 10, 100);
  auto first = Data(60), second = Data(50);
  Done first_done, second_done, callback;
  ASSERT_TRUE(pipe.AppendAsync(first.get(), nullptr, &first_done, Control(AIOPipe::BLOCK)));
  EXPECT_EQ(pipe.BytesToWrite(), 60);
  EXPECT_FALSE(pipe.AppendAsync(second.get(), nullptr, &second_done,
                                Control(AIOPipe::NONBLOCK, AIOPipe::PUSH_BACK, &callback)));
  EXPECT_EQ(callback.calls(), 0);
  ASSERT_TRUE(state_.CompleteOne());
  EXPECT_EQ(first_done.calls(), 1);
  EXPECT_EQ(callback.calls(), 1);
  EXPECT_EQ(callback.error(), 0);
  EXPECT_EQ(callback.bytes(), 0);
  // Room has appeared; the retry is admitted.
  EXPECT_TRUE(pipe.AppendAsync(second.get(), nullptr, &second_done, Control(AIOPipe::NONBLOCK)));
  state_.CompleteAll();
  EXPECT_EQ(second_done.calls(), 1);
  EXPECT_EQ(pipe.BytesToWrite(), 0);
}

// On an empty pipe a 500-byte append passes a 100-byte budget rather than waiting forever; the
// default file completes it inline, so `done` has run before `AppendAsync` returns.
TEST_F(PipeTest, OperationLargerThanTheBudgetIsAdmittedOnAnEmptyPipeWithAWarning) {
  testing_util::ScopedLogCollector log;
  AIOPipe pipe(MakeFile(), 10, 100);
  auto data = Data(500);
  Done done;
  EXPECT_TRUE(pipe.AppendAsync(data.get(), nullptr, &done, Control(AIOPipe::NONBLOCK)));
  EXPECT_EQ(done.calls(), 1);
  EXPECT_THAT(log.texts(absl::LogSeverity::kWarning),
              ElementsAre("Operation AppendAsync alone requiring 500 bytes, exceeding memory "
                          "budget 100"));
}

// `a` is issued at once and held by the manual file, `b` and `c` wait, and `d` goes in front of
// them, so the file sees offsets 0, 3, 1, 2; the count of 3 excludes the active write.
TEST_F(PipeTest, PushFrontOvertakesQueuedOperations) {
  AIOPipe pipe(MakeFile(Completing(Completion::kManual)), 10, 1000);
  auto a = Data(1, 'a'), b = Data(1, 'b'), c = Data(1, 'c'), d = Data(1, 'd');
  Done done;
  ASSERT_TRUE(pipe.PWriteAsync(0, a.get(), nullptr, &done, Control(AIOPipe::BLOCK)));
  ASSERT_TRUE(pipe.PWriteAsync(1, b.get(), nullptr, &done, Control(AIOPipe::BLOCK)));
  ASSERT_TRUE(pipe.PWriteAsync(2, c.get(), nullptr, &done, Control(AIOPipe::BLOCK)));
  ASSERT_TRUE(
      pipe.PWriteAsync(3, d.get(), nullptr, &done, Control(AIOPipe::BLOCK, AIOPipe::PUSH_FRONT)));
  EXPECT_EQ(pipe.PendingCount(), 3);
  state_.CompleteAll();
  EXPECT_THAT(state_.AsyncWrites(),
              ElementsAre(Pair(0, "a"), Pair(3, "d"), Pair(1, "b"), Pair(2, "c")));
}

// With only 4 waiting operations allowed, most of the 50 BLOCK appends wait for completions
// arriving from elsewhere; afterwards the file holds 50 × 100 = 5000 bytes.
TEST_F(PipeTest, FlushWaitsForEveryEarlierCompletion) {
  AIOPipe pipe(MakeFile(Completing(Completion::kThread)), 4, 1 << 20);
  constexpr int kOps = 50;
  std::vector<std::unique_ptr<IOBuffer>> data;
  std::vector<Done> done(kOps);
  for (int i = 0; i < kOps; ++i) {
    data.push_back(Data(100));
    ASSERT_TRUE(pipe.AppendAsync(data.back().get(), nullptr, &done[i], Control(AIOPipe::BLOCK)));
  }
  pipe.Flush(true, nullptr);
  for (int i = 0; i < kOps; ++i) EXPECT_EQ(done[i].calls(), 1) << "op " << i;
  EXPECT_EQ(state_.Contents().size(), 100u * kOps);
  EXPECT_EQ(pipe.BytesToWrite(), 0);
  EXPECT_EQ(pipe.Validate(), 0);
}

// The barrier's completion runs only after the write queued before it has completed.
TEST_F(PipeTest, FlushWithoutWaitNotifiesItsCompletion) {
  AIOPipe pipe(MakeFile(Completing(Completion::kManual)), 10, 1000);
  auto data = Data(5);
  Done write_done, flush_done;
  ASSERT_TRUE(pipe.AppendAsync(data.get(), nullptr, &write_done, Control(AIOPipe::BLOCK)));
  pipe.Flush(false, &flush_done);
  EXPECT_EQ(flush_done.calls(), 0);
  state_.CompleteAll();
  EXPECT_EQ(write_done.calls(), 1);
  EXPECT_EQ(flush_done.calls(), 1);
}

// While suspended, both appends stay queued and nothing reaches the file; `Resume` issues them and
// the inline completions write 3 + 4 = 7 bytes.
TEST_F(PipeTest, SuspendedPipeQueuesUntilResumed) {
  AIOPipe pipe(MakeFile(), 10, 1000);
  pipe.Suspend();
  auto a = Data(3), b = Data(4);
  Done done;
  ASSERT_TRUE(pipe.AppendAsync(a.get(), nullptr, &done, Control(AIOPipe::BLOCK)));
  ASSERT_TRUE(pipe.AppendAsync(b.get(), nullptr, &done, Control(AIOPipe::BLOCK)));
  EXPECT_FALSE(pipe.Issuing());
  EXPECT_FALSE(pipe.HasActiveOp());
  EXPECT_EQ(pipe.PendingCount(), 2);
  EXPECT_EQ(pipe.Validate(), 0);
  EXPECT_TRUE(state_.AsyncWrites().empty());
  pipe.Resume();
  EXPECT_EQ(done.calls(), 2);
  EXPECT_EQ(state_.Contents(), "xxxxxxx");
}

// A refused NONBLOCK request's callback is notified by `Unseal`, after which the same request is
// admitted.
TEST_F(PipeTest, SealedPipeRefusesUntilUnsealed) {
  AIOPipe pipe(MakeFile(), 10, 1000);
  pipe.Seal();
  auto data = Data(3);
  Done done, callback;
  EXPECT_FALSE(pipe.AppendAsync(data.get(), nullptr, &done,
                                Control(AIOPipe::NONBLOCK, AIOPipe::PUSH_BACK, &callback)));
  pipe.Unseal();
  EXPECT_EQ(callback.calls(), 1);
  EXPECT_TRUE(pipe.AppendAsync(data.get(), nullptr, &done, Control(AIOPipe::NONBLOCK)));
}

// 7 bytes active plus 20 + 30 queued gives 57; `Clear` drops only the queued 50, and the active
// write still completes and releases its 7.
TEST_F(PipeTest, ClearDropsQueuedOperationsWithoutCallingThem) {
  AIOPipe pipe(MakeFile(Completing(Completion::kManual)), 10, 1000);
  auto a = Data(7), b = Data(20), c = Data(30);
  Done active, dropped;
  ASSERT_TRUE(pipe.AppendAsync(a.get(), nullptr, &active, Control(AIOPipe::BLOCK)));
  ASSERT_TRUE(pipe.AppendAsync(b.get(), nullptr, &dropped, Control(AIOPipe::BLOCK)));
  ASSERT_TRUE(pipe.AppendAsync(c.get(), nullptr, &dropped, Control(AIOPipe::BLOCK)));
  EXPECT_EQ(pipe.BytesToWrite(), 57);
  pipe.Clear();
  EXPECT_EQ(pipe.BytesToWrite(), 7);
  EXPECT_EQ(pipe.PendingCount(), 0);
  state_.CompleteAll();
  EXPECT_EQ(active.calls(), 1);
  EXPECT_EQ(dropped.calls(), 0);
  EXPECT_EQ(pipe.BytesToWrite(), 0);
}

// Both appends are refused by the file, yet each completes with -1 and 0 bytes and the pipe goes
// on, leaving no bytes pending.
TEST_F(PipeTest, WriteTheFileRefusesCompletesWithErrorAndThePipeGoesOn) {
  AIOPipe pipe(MakeFile(Refusing()), 10, 1000);
  auto a = Data(3), b = Data(4);
  Done first, second;
  ASSERT_TRUE(pipe.AppendAsync(a.get(), nullptr, &first, Control(AIOPipe::BLOCK)));
  ASSERT_TRUE(pipe.AppendAsync(b.get(), nullptr, &second, Control(AIOPipe::BLOCK)));
  EXPECT_EQ(first.calls(), 1);
  EXPECT_EQ(first.error(), -1);
  EXPECT_EQ(first.bytes(), 0);
  EXPECT_EQ(second.calls(), 1);
  EXPECT_EQ(pipe.BytesToWrite(), 0);
}

// Suspending first lets all 1000 appends queue (below `max_ops` 2000, so none blocks) before any
// is issued; on `Resume` every completion comes back inside `PWriteAsync`, and equal frame
// addresses show the pipe looped instead of recursing.
TEST_F(PipeTest, ThousandInlineCompletionsRunWithoutGrowingTheStack) {
  AIOPipe pipe(MakeFile(), 2000, 1 << 20);
  pipe.Suspend();
  constexpr int kOps = 1000;
  std::vector<std::unique_ptr<IOBuffer>> data;
  std::vector<Done> done(kOps);
  for (int i = 0; i < kOps; ++i) {
    data.push_back(Data(1));
    ASSERT_TRUE(pipe.AppendAsync(data.back().get(), nullptr, &done[i], Control(AIOPipe::BLOCK)));
  }
  // Every write completes inside PWriteAsync, so each completion issues the next one.
  pipe.Resume();
  for (int i = 0; i < kOps; ++i) {
    ASSERT_EQ(done[i].calls(), 1) << "op " << i;
    EXPECT_EQ(done[i].frame(), done[0].frame()) << "op " << i << " ran at another depth";
  }
  EXPECT_EQ(state_.Contents().size(), static_cast<size_t>(kOps));
}

// Notes when a pipe logs that a request waits. Uses only an atomic, so that a thread sanitizer
// sees the hand-off (the system's absl::Mutex carries no sanitizer annotations).
class WaitSeen : public absl::LogSink {
 public:
  WaitSeen() { absl::AddLogSink(this); }
  ~WaitSeen() override { absl::RemoveLogSink(this); }
  // At verbosity 2 the pipe logs each wait; this text marks a request blocked behind one queued
  // operation.
  void Send(const absl::LogEntry& entry) override {
    if (absl::StrContains(entry.text_message(), " waits at queue size 1")) seen_ = true;
  }
  bool seen() const { return seen_.load(); }

 private:
  std::atomic<bool> seen_{false};
};

// With `max_ops` 1, `a` is active and held, `b` fills the queue and `c` blocks on the writer
// thread; the test polls the log until that wait is seen, then `Close` makes the blocked append
// return false. Completing the file then finishes `a` and `b` (2 calls) and the close barrier (1
// call).
TEST_F(PipeTest, BlockedRequestIsRefusedWhenThePipeCloses) {
  absl::FlagSaver saver;
  absl::SetFlag(&FLAGS_aiopipe_log, 2);
  WaitSeen wait_seen;
  AIOPipe pipe(MakeFile(Completing(Completion::kManual)), 1, 1000);
  auto a = Data(1), b = Data(1), c = Data(1);
  Done done;
  ASSERT_TRUE(pipe.AppendAsync(a.get(), nullptr, &done, Control(AIOPipe::BLOCK)));
  ASSERT_TRUE(pipe.AppendAsync(b.get(), nullptr, &done, Control(AIOPipe::BLOCK)));
  std::atomic<int> blocked_result{-1};
  std::thread writer([&] {
    blocked_result = pipe.AppendAsync(c.get(), nullptr, &done, Control(AIOPipe::BLOCK)) ? 1 : 0;
  });
  while (!wait_seen.seen()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Done closed;
  pipe.Close(false, &closed);
  writer.join();
  EXPECT_EQ(blocked_result, 0);
  EXPECT_FALSE(pipe.IsOpen());
  state_.CompleteAll();
  EXPECT_EQ(done.calls(), 2);
  EXPECT_EQ(closed.calls(), 1);
}

// The first append goes to the test's own file and completes inline; after `Redirect` appends
// start at `other`'s position 5. Because nothing is active or queued once the inline write ends,
// `AdvanceAppendPosition(20)` is allowed and the next append lands at 20.
TEST_F(PipeTest, RedirectSendsQueuedOperationsToTheNewFile) {
  AsyncFileState other_state;
  File* other = new AsyncWriteFile(&other_state);
  ASSERT_TRUE(other->Seek(5, file::Defaults()).ok());
  {
    AIOPipe pipe(MakeFile(), 10, 1000);
    auto a = Data(2, 'a'), b = Data(3, 'b');
    Done done;
    ASSERT_TRUE(pipe.AppendAsync(a.get(), nullptr, &done, Control(AIOPipe::BLOCK)));
    pipe.Redirect(other);
    int64_t offset = -1;
    ASSERT_TRUE(pipe.AppendAsync(b.get(), &offset, &done, Control(AIOPipe::BLOCK)));
    EXPECT_EQ(offset, 5);
    pipe.AdvanceAppendPosition(20);
    ASSERT_TRUE(pipe.AppendAsync(b.get(), &offset, &done, Control(AIOPipe::BLOCK)));
    EXPECT_EQ(offset, 20);
  }
  // The pipe's scope has ended, so its destructor has already waited for every write.
  EXPECT_EQ(state_.Contents(), "aa");
  EXPECT_EQ(other_state.Contents().substr(5, 3), "bbb");
  EXPECT_EQ(other_state.Contents().substr(20), "bbb");
  other->Close(file::Defaults()).IgnoreError();
}

TEST(PipeNamesTest, OpTypesPrintTheirNames) {
  EXPECT_STREQ(AIOPipe::OpTypeName(AIOPipe::NOP), "nop");
  EXPECT_STREQ(AIOPipe::OpTypeName(AIOPipe::PWRITE_ASYNC), "PWriteAsync");
  EXPECT_STREQ(AIOPipe::OpTypeName(AIOPipe::APPEND_ASYNC), "AppendAsync");
  EXPECT_STREQ(AIOPipe::OpTypeName(AIOPipe::FLUSH), "Flush");
  EXPECT_STREQ(AIOPipe::OpTypeName(AIOPipe::CLOSE), "Close");
  // A value outside the enum prints as "unknown".
  EXPECT_STREQ(AIOPipe::OpTypeName(static_cast<AIOPipe::OpType>(9)), "unknown");
}

// Each death block runs in a child process with a fresh file over the shared `state`: a negative
// `max_ops`, a file without async writes, an unknown action (printed as its character) and an
// ordinary request after `Close` are all fatal, unlike a BLOCK request already waiting when the
// pipe closes, which is refused.
TEST(PipeDeathTest, BrokenPreconditionsAreFatal) {
  AsyncFileState state;
  EXPECT_DEATH({ AIOPipe pipe(new AsyncWriteFile(&state), -1, 10); }, "max_ops_ >= 0");
  EXPECT_DEATH({ AIOPipe pipe(new AsyncWriteFile(&state, Synchronous()), 1, 10); },
               "file->SupportsAsyncWrite\\(\\)");
  EXPECT_DEATH(
      {
        AIOPipe pipe(new AsyncWriteFile(&state), 1, 10);
        auto data = Data(1);
        pipe.AppendAsync(data.get(), nullptr, nullptr,
                         Control(AIOPipe::BLOCK, static_cast<AIOPipe::Action>('z')));
      },
      "unexpected AIOPipe action z");
  EXPECT_DEATH(
      {
        AIOPipe pipe(new AsyncWriteFile(&state), 1, 10);
        pipe.Close(true, nullptr);
        auto data = Data(1);
        pipe.AppendAsync(data.get(), nullptr, nullptr, Control(AIOPipe::BLOCK));
      },
      "IsOpen\\(\\) \\|\\| \\(control.mode == FORCE\\)");
}

}  // namespace
