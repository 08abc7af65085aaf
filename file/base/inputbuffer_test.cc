/*
 * Tests `InputBuffer` against `FakeFile`, an in-memory `File` that logs every pointer-based
 * positioned read and every asynchronous read into a `FileLog` that outlives it. It completes
 * asynchronous reads at once, on the test's call to `CompleteAll`, or on its own worker thread.
 * `RecordingIO` captures what a prefetch alert is finished with. The tests cover refill sizes,
 * line and varint reading, seeking, error reporting, read-ahead alignment and budgets, prefetching
 * and reclaiming, ownership, switching files, and the fatal preconditions.
 */
#include "file/base/inputbuffer.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/cord.h"
#include "absl/strings/match.h"
#include "file/base/asyncio.h"
#include "file/base/file.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "iobuffer/iobuffer.h"

namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

constexpr int64_t kKiB = 1024;
constexpr int64_t kMiB = 1024 * 1024;

// Byte `i` is 'a' + i % 26, so any misplaced offset shows up in a comparison; for example,
// Bytes(28) is the alphabet followed by "ab".
std::string Bytes(int64_t n) {
  std::string s(n, ' ');
  for (int64_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

// What a `FakeFile` was asked to do; outlives the file, which its reader closes.
struct FileLog {
  // Filled only by the pointer overload of `PRead`, before its failure check, so failed attempts
  // are listed too; the `Cord` overloads log nothing.
  std::vector<std::pair<int64_t, int64_t>> preads;       // (offset, length)
  std::vector<std::pair<int64_t, int64_t>> async_reads;  // (offset, length)
  // Counted inside `Close`, which deletes the file, so the count must live here to be checked
  // afterwards.
  std::atomic<int> closes{0};
};

// How a `FakeFile` completes asynchronous reads.
enum class Completion {
  kImmediate,  // inside PReadAsync, before it returns
  kManual,     // when the test calls CompleteAll
  kThread,     // on a worker thread of the file
};

struct FakeFileOptions {
  bool async = false;
  // `Tell` then fails, which the tests below expect to make the reader go through a wrapper that
  // reads only at its own position.
  bool tell_fails = false;
  Completion completion = Completion::kImmediate;
  int64_t fail_preads_from = -1;  // positioned reads at or past this offset fail
  // Passed to `AsyncIO::Finish` together with the full byte count, so a failing read still
  // delivers its data.
  int async_error = 0;            // error code of every asynchronous read
};

FakeFileOptions Async(Completion completion = Completion::kImmediate) {
  FakeFileOptions options;
  options.async = true;
  options.completion = completion;
  return options;
}

FakeFileOptions FailingAsync(int error) {
  FakeFileOptions options = Async();
  options.async_error = error;
  return options;
}

FakeFileOptions FailingPReads(int64_t from) {
  FakeFileOptions options;
  options.fail_preads_from = from;
  return options;
}

FakeFileOptions NoPosition() {
  FakeFileOptions options;
  options.tell_fails = true;
  return options;
}

// An in-memory file that logs its reads and completes asynchronous reads as configured.
class FakeFile : public File {
 public:
  // Only threaded completion starts a worker; it runs until `Close` sets `stopping_`.
  FakeFile(std::string contents, FileLog* log, FakeFileOptions options = {})
      : File("/fake/file"), contents_(std::move(contents)), log_(log), options_(options) {
    if (options_.completion == Completion::kThread) worker_ = std::thread([this] { Work(); });
  }

  // Completes the pending asynchronous reads (manual completion).
  void CompleteAll() {
    // The queue is swapped out under the lock and run without it, so a completion queued meanwhile
    // waits for the next call.
    std::deque<std::function<void()>> pending;
    {
      std::lock_guard<std::mutex> lock(mu_);
      pending.swap(pending_);
    }
    for (auto& complete : pending) complete();
  }

  // Stops and joins the worker (which drains its queue first), then runs any reads still queued
  // for manual completion, so no completion runs after `delete this`; callers must not touch the
  // file after this returns.
  absl::Status Close(const file::Options&) override {
    ++log_->closes;
    if (worker_.joinable()) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        stopping_ = true;
      }
      cv_.notify_all();
      worker_.join();
    }
    CompleteAll();
    delete this;
    return absl::OkStatus();
  }
  absl::Status Read(absl::Cord* out, int64_t length, const file::Options&) override {
    // Reads from the stream position and advances it by what was actually available.
    const int64_t n = Available(position_, length);
    out->Append(absl::string_view(contents_).substr(position_, n));
    position_ += n;
    return absl::OkStatus();
  }
  int64_t Read(void* buffer, uint64_t length) override {
    const int64_t n = Available(position_, length);
    std::memcpy(buffer, contents_.data() + position_, n);
    position_ += n;
    return n;
  }
  absl::Status Write(const absl::Cord&, int64_t*, const file::Options&) override {
    return absl::UnimplementedError("read-only");
  }
  absl::Status Flush(const file::Options&) override { return absl::OkStatus(); }
  // No bounds check: a position past the end simply yields 0-byte reads through `Available`.
  absl::Status Seek(int64_t position, const file::Options&) override {
    position_ = position;
    return absl::OkStatus();
  }
  absl::Status Tell(int64_t* position, const file::Options&) override {
    if (options_.tell_fails) return absl::UnimplementedError("no position");
    *position = position_;
    return absl::OkStatus();
  }
  bool eof() override { return position_ >= static_cast<int64_t>(contents_.size()); }
  absl::Status PRead(int64_t offset, absl::Cord* out, int64_t length,
                     const file::Options&) override {
    out->Append(absl::string_view(contents_).substr(offset, Available(offset, length)));
    return absl::OkStatus();
  }
  absl::Status PWrite(int64_t, const absl::Cord&, int64_t*, const file::Options&) override {
    return absl::UnimplementedError("read-only");
  }
  absl::Status Truncate(int64_t, const file::Options&) override {
    return absl::UnimplementedError("read-only");
  }
  int64_t Size() override { return static_cast<int64_t>(contents_.size()); }
  // Fails with -1 at or past `fail_preads_from`; the reader builds its error message from that
  // result and `GetCurrentErrorMessage`.
  int64_t PRead(int64_t offset, void* buffer, int64_t length) override {
    log_->preads.emplace_back(offset, length);
    if (options_.fail_preads_from >= 0 && offset >= options_.fail_preads_from) return -1;
    const int64_t n = Available(offset, length);
    std::memcpy(buffer, contents_.data() + offset, n);
    return n;
  }
  std::string GetCurrentErrorMessage() override { return "injected failure"; }

  bool SupportsAsyncRead() const override { return options_.async; }
  // Always accepts the read. The completion appends the available bytes, sets `*read` when given,
  // and finishes `io` with the configured error. Manual and threaded modes queue it, and the
  // notify wakes the worker, which is harmless when none runs.
  bool PReadAsync(int64_t offset, int64_t length, IOBuffer* out, int64_t* read,
                  AsyncIO* io) override {
    log_->async_reads.emplace_back(offset, length);
    auto complete = [this, offset, length, out, read, io] {
      const int64_t n = Available(offset, length);
      out->Append(contents_.data() + offset, n);
      if (read != nullptr) *read = n;
      io->Finish(options_.async_error, n);
    };
    switch (options_.completion) {
      case Completion::kImmediate:
        complete();
        break;
      case Completion::kManual:
      case Completion::kThread: {
        std::lock_guard<std::mutex> lock(mu_);
        pending_.push_back(complete);
        cv_.notify_all();
        break;
      }
    }
    return true;
  }

 private:
  // Private, so code outside the class cannot delete the file; `Close` is the way it ends.
  ~FakeFile() override = default;

  // Clamps a request to the contents: for 3000 bytes, offset 2500 and length 1024 give 500, while
  // an offset at or past the end or a length of 0 or less gives 0.
  int64_t Available(int64_t offset, int64_t length) const {
    const int64_t size = static_cast<int64_t>(contents_.size());
    if (offset >= size || length <= 0) return 0;
    return std::min(length, size - offset);
  }

  // Exits only when stopping with an empty queue, so every queued read completes before `Close`
  // returns; each completion runs outside the lock.
  void Work() {
    for (;;) {
      std::function<void()> complete;
      {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        if (pending_.empty()) return;
        complete = std::move(pending_.front());
        pending_.pop_front();
      }
      complete();
    }
  }

  const std::string contents_;
  FileLog* log_;
  const FakeFileOptions options_;
  int64_t position_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> pending_;
  bool stopping_ = false;
  std::thread worker_;
};

// Records the result an asynchronous completion delivers.
class RecordingIO : public AsyncIO {
 public:
  // Locked because completions may arrive on the file's worker thread.
  void Finish(int error, int64_t bytes) override {
    std::lock_guard<std::mutex> lock(mu_);
    finishes_.emplace_back(error, bytes);
  }
  // Returns a copy, so the test can inspect it while completions continue.
  std::vector<std::pair<int, int64_t>> finishes() {
    std::lock_guard<std::mutex> lock(mu_);
    return finishes_;
  }

 private:
  std::mutex mu_;
  std::vector<std::pair<int, int64_t>> finishes_;
};

// The default budget gives 512 KiB refills; the third, at 1 MiB, returns 0 and marks the end. The
// file supports asynchronous reads, yet the absent read-ahead keeps every read synchronous.
TEST(InputBufferTest, OneArgumentConstructorRefillsIn512KiBChunksWithoutAsyncReads) {
  const std::string data = Bytes(kMiB);
  FileLog log;
  {
    InputBuffer in(new FakeFile(data, &log, Async()));
    std::string read;
    char chunk[4096];
    for (int64_t n; (n = in.Read(chunk, sizeof(chunk))) > 0;) read.append(chunk, n);
    EXPECT_EQ(read, data);
    EXPECT_TRUE(in.eof());
    EXPECT_TRUE(in.status().ok());
  }
  EXPECT_THAT(log.preads, ElementsAre(Pair(0, 512 * kKiB), Pair(512 * kKiB, 512 * kKiB),
                                      Pair(kMiB, 512 * kKiB)));
  EXPECT_TRUE(log.async_reads.empty());
  EXPECT_EQ(log.closes, 1) << "the buffer owns and closes its file";
}

TEST(InputBufferTest, ReadLineTable) {
  struct Case {
    std::string contents;
    std::vector<std::string> lines;
  };
  // The cases are: an empty file yields no lines; a CR before the LF stays; a final line without
  // an LF is still returned; and consecutive LFs give empty lines.
  for (const Case& c : std::vector<Case>{
           {"", {}},
           {"a\r\nb", {"a\r", "b"}},
           {"\n\n", {"", ""}},
           {"one\ntwo\n", {"one", "two"}},
       }) {
    FileLog log;
    InputBuffer in(new FakeFile(c.contents, &log));
    std::vector<std::string> lines;
    std::string line;
    while (in.ReadLine(&line)) lines.push_back(line);
    EXPECT_EQ(lines, c.lines) << "contents: " << c.contents;
    EXPECT_TRUE(in.status().ok());
  }
  FileLog log;
  InputBuffer empty(new FakeFile("", &log));
  char buf[8];
  // The char-buffer overload returns null when nothing was stored.
  EXPECT_EQ(empty.ReadLine(buf, sizeof(buf)), nullptr);
}

TEST(InputBufferTest, LongLinesWholeOrInPieces) {
  const std::string long_line = Bytes(50);
  FileLog log;
  // A budget of 16 with buffer size 0 makes a 16-byte buffer, so the 50-byte line spans several
  // refills.
  InputBuffer whole(new FakeFile(long_line + "\nx\n", &log), 16);
  std::string line;
  ASSERT_TRUE(whole.ReadLine(&line));
  EXPECT_EQ(line, long_line);

  InputBuffer pieces(new FakeFile(long_line + "\nx\n", &log), 16);
  char buf[10];
  std::vector<std::string> got;
  while (pieces.ReadLine(buf, sizeof(buf)) != nullptr) got.emplace_back(buf);
  // Each call stores at most 9 bytes: 51 bytes (50 plus the LF) give five pieces of 9, then 5
  // bytes with "\n", then "x\n".
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[0], long_line.substr(0, 9));
  EXPECT_EQ(got[5], long_line.substr(45) + "\n");
  EXPECT_EQ(got[6], "x\n");
  // A size below 2 leaves no room for a byte plus NUL, so the call returns null.
  EXPECT_EQ(pieces.ReadLine(buf, 1), nullptr);
}

TEST(InputBufferTest, ReadLineAsStringLimits) {
  FileLog log;
  InputBuffer in(new FakeFile("first line\nsecond\nthird", &log));
  // A limit of 1 allows 0 bytes.
  EXPECT_EQ(in.ReadLineAsString(1), "");
  EXPECT_TRUE(log.preads.empty()) << "a limit of 1 reads nothing";
  EXPECT_EQ(in.ReadLineAsString(0), "first line\n");
  // A limit of 4 allows 3 bytes; the rest of the line stays for the next call.
  EXPECT_EQ(in.ReadLineAsString(4), "sec");
  EXPECT_EQ(in.ReadLineAsString(0), "ond\n");
  EXPECT_EQ(in.ReadLineAsString(0), "third");
  EXPECT_EQ(in.ReadLineAsString(0), "");
}

TEST(InputBufferTest, ReadVarint32) {
  FileLog log;
  // Five 0xFF bytes carry 35 bits and set the continuation bit throughout; 0x2A is one complete
  // byte; and 0x80 announces a byte that never comes.
  InputBuffer in(new FakeFile(std::string("\xFF\xFF\xFF\xFF\xFF\x2A\x80", 7), &log));
  uint32_t value = 0;
  ASSERT_TRUE(in.ReadVarint32(&value));
  // The 35 bits are truncated to 32, all ones; the fifth byte ends the varint despite its
  // continuation bit, hence `Tell` is 5.
  EXPECT_EQ(value, 4294967295u);
  EXPECT_EQ(in.Tell(), 5);
  ASSERT_TRUE(in.ReadVarint32(&value));
  EXPECT_EQ(value, 42u);
  EXPECT_FALSE(in.ReadVarint32(&value)) << "80 followed by the end of the file";
}

TEST(InputBufferTest, ReadToString) {
  const std::string data = Bytes(10000);
  FileLog log;
  InputBuffer in(new FakeFile(data, &log), 4096);
  // Pre-filled to show that the output is replaced, not appended to.
  std::string out = "old";
  in.ReadToString(&out, 100);
  EXPECT_EQ(out, data.substr(0, 100));
  // -1 reads the remaining 9900 bytes, across several 4096-byte refills.
  in.ReadToString(&out, -1);
  EXPECT_EQ(out, data.substr(100));
  in.ReadToString(&out, 5);
  EXPECT_EQ(out, "");
}

TEST(InputBufferTest, SeekInsideBufferMovesOnlyTheReadPointer) {
  const std::string data = Bytes(3000);
  FileLog log;
  InputBuffer in(new FakeFile(data, &log), 1024);
  char c;
  ASSERT_EQ(in.Read(&c, 1), 1);
  ASSERT_EQ(log.preads.size(), 1u);
  // Offset 700 lies inside the buffered [0, 1024), so only the read pointer moves.
  EXPECT_TRUE(in.Seek(700));
  EXPECT_EQ(in.Tell(), 700);
  ASSERT_EQ(in.Read(&c, 1), 1);
  EXPECT_EQ(c, data[700]);
  EXPECT_EQ(log.preads.size(), 1u) << "a seek inside the buffer must not read the file";

  EXPECT_TRUE(in.Seek(2500));
  ASSERT_EQ(in.Read(&c, 1), 1);
  EXPECT_EQ(c, data[2500]);
  // Outside the buffer, the refill starts at the new offset with a full buffer-size request (500
  // bytes come back).
  EXPECT_THAT(log.preads.back(), Pair(2500, 1024));

  in.set_die_on_error(false);
  EXPECT_FALSE(in.Seek(-1));
  // The failed seek leaves the position just past the byte read at 2500.
  EXPECT_EQ(in.Tell(), 2501);
}

TEST(InputBufferTest, ReadErrorIsReportedNotEndOfFile) {
  const std::string data = Bytes(3000);
  FileLog log;
  // The first refill, [0, 1024), succeeds; every refill at 1024 or beyond fails.
  InputBuffer in(new FakeFile(data, &log, FailingPReads(1024)), 1024);
  char chunk[100];
  std::string read;
  int64_t n;
  while ((n = in.Read(chunk, sizeof(chunk))) > 0) read.append(chunk, n);
  // Ten reads of 100 succeed; the eleventh, which needs the refill at 1024, returns -1 instead of
  // a short count, so `read` holds exactly the first 1000 bytes.
  EXPECT_EQ(n, -1);
  EXPECT_EQ(read, data.substr(0, 1000));
  EXPECT_EQ(in.status().code(), absl::StatusCode::kUnknown);
  EXPECT_TRUE(absl::StrContains(in.status().message(),
                                "PRead on /fake/file failed returning -1: 'injected failure'"))
      << in.status();
  // The position is not at the file's size, so `eof` stays false even though reading stopped.
  EXPECT_FALSE(in.eof());

  std::string line;
  EXPECT_FALSE(in.ReadLine(&line));
  EXPECT_FALSE(in.status().ok()) << "status tells the error from the end of the file";
  std::string rest = "x";
  in.ReadToString(&rest, -1);
  EXPECT_EQ(rest, "");
}

TEST(InputBufferTest, LargeReadsGoStraightToTheCaller) {
  const std::string data = Bytes(5000);
  FileLog log;
  InputBuffer in(new FakeFile(data, &log), 1024);
  std::string out(3000, '\0');
  EXPECT_EQ(in.Read(out.data(), 3000), 3000);
  EXPECT_EQ(out, data.substr(0, 3000));
  // 3000 bytes exceed the 1024-byte buffer, so one positioned read fills the caller's memory
  // directly.
  EXPECT_THAT(log.preads, ElementsAre(Pair(0, 3000)));
  EXPECT_EQ(in.ReadOrDie(out.data(), 2000), 2000);
}

TEST(InputBufferTest, UnseekableFileIsReadThroughWrapper) {
  const std::string data = Bytes(2000);
  FileLog log;
  {
    // `Tell` fails on this file, so the buffer goes through a wrapper that reads sequentially.
    InputBuffer in(new FakeFile(data, &log, NoPosition()), 1024);
    EXPECT_EQ(in.filename(), "/fake/file");
    std::string out;
    in.ReadToString(&out, 1500);
    EXPECT_EQ(out, data.substr(0, 1500));
    // The wrapper serves positioned reads only at its own position.
    EXPECT_TRUE(in.Seek(100));
    char c;
    // After the backward seek, the refill asks for offset 100, which the wrapper cannot serve.
    EXPECT_EQ(in.Read(&c, 1), -1);
    EXPECT_EQ(in.status().code(), absl::StatusCode::kUnknown);
  }
  // The owned file was closed exactly once when the buffer went away.
  EXPECT_EQ(log.closes, 1);

  // Without ownership the wrapper is released but the caller's file stays open.
  FakeFile* kept = new FakeFile(data, &log, NoPosition());
  {
    InputBuffer in(kept);
    // Releasing ownership here means the buffer drops only its wrapper, so `closes` stays at 1.
    in.RelinquishFileOwnership();
  }
  EXPECT_EQ(log.closes, 1);
  EXPECT_TRUE(kept->Close(file::Defaults()).ok());
}

TEST(InputBufferTest, ReadAheadIssuesAlignedReadsWithinTheBudget) {
  const std::string data = Bytes(8 * kMiB);
  FileLog log;
  // Budget 4 MiB and buffer 1 MiB leave 3 MiB, enough for the 2 MiB lookahead. Manual completion
  // keeps both reads in flight, so the log shows exactly what construction issued.
  InputBuffer in(new FakeFile(data, &log, Async(Completion::kManual)),
                 4 * kMiB, kMiB, 2 * kMiB);
  EXPECT_THAT(log.async_reads, ElementsAre(Pair(0, kMiB), Pair(kMiB, kMiB)))
      << "read-ahead at construction ends on 1 MiB boundaries and covers at most 2 MiB";
}

TEST(InputBufferTest, ReadAheadServesReadsAndKeepsReadingAhead) {
  const std::string data = Bytes(6 * kMiB + 123);
  FileLog log;
  InputBuffer in(new FakeFile(data, &log, Async()), 4 * kMiB, kMiB, 2 * kMiB);
  std::string read;
  std::string chunk(64 * kKiB, '\0');
  for (int64_t n; (n = in.Read(chunk.data(), chunk.size())) > 0;) read.append(chunk, 0, n);
  EXPECT_EQ(read, data);
  EXPECT_TRUE(in.status().ok());
  // Every byte came from asynchronous reads; only the refills that find the end of the file
  // read synchronously.
  EXPECT_FALSE(log.preads.empty());
  // The only synchronous reads are refills at the file's end, which return 0.
  for (const auto& [offset, length] : log.preads) {
    EXPECT_EQ(offset, 6 * kMiB + 123) << "synchronous read of " << length << " bytes";
  }
  for (const auto& [offset, length] : log.async_reads) {
    EXPECT_EQ(offset % kMiB, 0) << "reads start on buffer boundaries";
    EXPECT_TRUE((offset + length) % kMiB == 0 || offset + length >= 6 * kMiB)
        << "reads end on buffer boundaries or at the end of the file: " << offset << "+"
        << length;
  }
  EXPECT_THAT(log.async_reads.front(), Pair(0, kMiB));
  // The last read starts at 6 MiB and covers the trailing 123 bytes.
  EXPECT_EQ(log.async_reads.back().first, 6 * kMiB);
}

TEST(InputBufferTest, AsyncReadsCompletedOnAnotherThread) {
  const std::string data = Bytes(3 * kMiB + 7);
  FileLog log;
  {
    // A 1 MiB budget with a 256 KiB buffer leaves 768 KiB for the 512 KiB lookahead. The 1000-byte
    // reads keep waiting on reads completed by the worker thread.
    InputBuffer in(new FakeFile(data, &log, Async(Completion::kThread)),
                   kMiB, 256 * kKiB, 512 * kKiB);
    std::string read;
    char chunk[1000];
    for (int64_t n; (n = in.Read(chunk, sizeof(chunk))) > 0;) read.append(chunk, n);
    EXPECT_EQ(read, data);
    EXPECT_TRUE(in.status().ok());
  }
  // `Close` joined the worker, so no completion can still be running here.
  EXPECT_EQ(log.closes, 1);
}

TEST(InputBufferTest, AsyncReadErrorIsReported) {
  FileLog log;
  InputBuffer in(new FakeFile(Bytes(4 * kMiB), &log, FailingAsync(5)),
                 4 * kMiB, kMiB, 2 * kMiB);
  char c;
  // Every asynchronous read finishes with error 5, so the very first refill fails and reports
  // `kInternal`.
  EXPECT_EQ(in.Read(&c, 1), -1);
  EXPECT_EQ(in.status().code(), absl::StatusCode::kInternal);
  EXPECT_TRUE(absl::StartsWith(in.status().message(),
                               "AsyncIO operation failed with error code 5 but we don't know"))
      << in.status();
}

TEST(InputBufferTest, PrefetchAlertsWhenDataArrives) {
  FileLog log;
  auto* file = new FakeFile(Bytes(4 * kMiB), &log, Async(Completion::kManual));
  InputBufferOptions options;
  options.memory_budget = 4 * kMiB;
  options.buffer_size = kMiB;
  // Nothing is read at construction, so only the explicit prefetches appear in the log.
  options.prefetch_on_open = false;
  InputBuffer in(file, options);
  EXPECT_TRUE(log.async_reads.empty());

  RecordingIO alert;
  in.Prefetch(2 * kMiB, kMiB, &alert);
  EXPECT_THAT(log.async_reads, ElementsAre(Pair(2 * kMiB, kMiB)));
  EXPECT_TRUE(alert.finishes().empty());
  file->CompleteAll();
  // The alert is finished once, with the byte count of the whole 1 MiB read.
  EXPECT_THAT(alert.finishes(), ElementsAre(Pair(0, kMiB)));

  RecordingIO late;
  // The range lies inside a read already complete: nothing new is issued and the alert is finished
  // with that read's result.
  in.Prefetch(2 * kMiB, 10, &late);  // already read: the alert finishes at once
  EXPECT_THAT(late.finishes(), ElementsAre(Pair(0, kMiB)));
  EXPECT_EQ(log.async_reads.size(), 1u);

  RecordingIO nothing;
  in.Prefetch(0, 0, &nothing);
  EXPECT_TRUE(nothing.finishes().empty()) << "nothing started: the alert is left alone";

  // Drops the read covering [2 MiB, 3 MiB), so the next refill there has no data to draw on.
  in.Unfetch(2 * kMiB, kMiB);
  in.Seek(2 * kMiB);
  char c;
  EXPECT_EQ(in.Read(&c, 1), 1);  // the unfetched data is read synchronously
  // The synchronous refill asks for a full 1 MiB buffer.
  EXPECT_THAT(log.preads, ElementsAre(Pair(2 * kMiB, kMiB)));
}

TEST(InputBufferTest, ReclaimingKeepsFinishedReadsWithinTheCache) {
  const std::string data = Bytes(8 * kMiB);
  FileLog log;
  InputBufferOptions options;
  options.memory_budget = 4 * kMiB;  // a cache of 3 MiB
  options.buffer_size = kMiB;
  options.prefetch_on_open = false;
  InputBuffer in(new FakeFile(data, &log, Async()), options);
  // Each 1 MiB of the prefetch becomes its own read, giving three, plus one at 5 MiB: 4 MiB in all
  // against the 3 MiB cache.
  in.Prefetch(0, 3 * kMiB, nullptr);
  in.Prefetch(5 * kMiB, kMiB, nullptr);
  EXPECT_THAT(log.async_reads, ElementsAre(Pair(0, kMiB), Pair(kMiB, kMiB), Pair(2 * kMiB, kMiB),
                                           Pair(5 * kMiB, kMiB)));
  // 4 MiB outstanding: the read ending farthest ahead of the reading position goes first.
  std::string out(3 * kMiB, '\0');
  ASSERT_EQ(in.Read(out.data(), out.size()), 3 * kMiB);
  EXPECT_EQ(out, data.substr(0, 3 * kMiB));
  // The 3 MiB read was served entirely from the three kept reads.
  EXPECT_TRUE(log.preads.empty()) << "the first 3 MiB stayed cached";
  ASSERT_TRUE(in.Seek(5 * kMiB));
  char c;
  ASSERT_EQ(in.Read(&c, 1), 1);
  EXPECT_EQ(c, data[5 * kMiB]);
  // The reclaimed read at 5 MiB has to be read again synchronously.
  EXPECT_THAT(log.preads, ElementsAre(Pair(5 * kMiB, kMiB))) << "the reclaimed read is redone";
}

TEST(InputBufferTest, PendingReadsOutliveTheBuffer) {
  FileLog log;
  auto* file = new FakeFile(Bytes(4 * kMiB), &log, Async(Completion::kManual));
  auto in = std::make_unique<InputBuffer>(file, 4 * kMiB, kMiB, 2 * kMiB);
  // The test keeps the file so that it can complete the abandoned reads after the buffer is gone
  // and then close the file itself.
  in->RelinquishFileOwnership();
  ASSERT_EQ(log.async_reads.size(), 2u);
  in.reset();  // abandons the two reads in flight
  file->CompleteAll();  // each deletes itself on completion
  EXPECT_TRUE(file->Close(file::Defaults()).ok());
}

TEST(InputBufferTest, SetFileSwitchesFiles) {
  FileLog log;
  auto* first = new FakeFile("first file\n", &log);
  auto* second = new FakeFile("second file\n", &log);
  InputBuffer in(first);
  in.RelinquishFileOwnership();
  std::string line;
  ASSERT_TRUE(in.ReadLine(&line));
  // "second file\n" from offset 7 is "file\n"; the first file stays open.
  in.SetFile(second, 7);
  ASSERT_TRUE(in.ReadLine(&line));
  EXPECT_EQ(line, "file");
  // Seeking back to 0 on the same file reads its first line again.
  in.SetFile(second, 0);
  ASSERT_TRUE(in.ReadLine(&line));
  EXPECT_EQ(line, "second file");
  EXPECT_TRUE(first->Close(file::Defaults()).ok());
  EXPECT_TRUE(second->Close(file::Defaults()).ok());
}

TEST(InputBufferTest, SetFileAwayFromUnseekableFileDropsOnlyTheWrapper) {
  FileLog log;
  auto* unseekable = new FakeFile("abc\n", &log, NoPosition());
  auto* next = new FakeFile("next\n", &log);
  {
    InputBuffer in(unseekable);
    in.RelinquishFileOwnership();
    // The buffer was reading the unseekable file through a wrapper; switching releases that
    // wrapper but leaves the file itself alone.
    in.SetFile(next, 0);
    std::string line;
    ASSERT_TRUE(in.ReadLine(&line));
    EXPECT_EQ(line, "next");
  }
  EXPECT_EQ(log.closes, 0) << "neither file is the buffer's to close";
  EXPECT_TRUE(unseekable->Close(file::Defaults()).ok());
  EXPECT_TRUE(next->Close(file::Defaults()).ok());
}

TEST(InputBufferDeathTest, OptionPreconditions) {
  FileLog log;
  struct Case {
    int memory_budget, buffer_size, lookahead;
    const char* message;
  };
  // The cases are: a zero budget; a buffer larger than the budget; a negative lookahead; and a
  // lookahead of 51 that exceeds the 100 - 50 = 50 bytes left for the cache.
  for (const Case& c : std::vector<Case>{{0, 0, 0, "memory_budget > 0"},
                                         {100, 200, 0, "buffer_size <= memory_budget"},
                                         {100, 50, -1, "lookahead >= 0"},
                                         {100, 50, 51, "lookahead <= cache_cap_"}}) {
    EXPECT_DEATH(InputBuffer(new FakeFile("x", &log), c.memory_budget, c.buffer_size,
                             c.lookahead),
                 c.message);
  }
}

TEST(InputBufferDeathTest, NegativeSeekAndClosingAfterRelinquishing) {
  FileLog log;
  auto* file = new FakeFile("abc", &log);
  {
    InputBuffer in(file);
    // The death runs in a child process, so the parent's buffer is unchanged and still owns the
    // file.
    EXPECT_DEATH(in.Seek(-1), "Error while negative seeking to -1 of /fake/file");
    in.RelinquishFileOwnership();
    EXPECT_DEATH(in.CloseFile(),
                 "Do not call CloseFile\\(\\) after InputBuffer::RelinquishFileOwnership\\(\\)");
    char buf[4];
    // The file holds only 3 bytes, so the 4-byte read comes up short.
    EXPECT_DEATH(in.ReadOrDie(buf, 4), "Read of 4 bytes failed");
  }
  // Ownership was given up in the parent, so the buffer's destructor left the file open for this
  // close.
  EXPECT_TRUE(file->Close(file::Defaults()).ok());
}

}  // namespace
