/*
 * Exercises OutputBuffer over an in-memory AsyncWriteFile, whose shared AsyncFileState records the
 * bytes written, the counts of synchronous and asynchronous writes and the number of closes.
 * AsyncFileOptions make that file synchronous only, asynchronous with inline or threaded
 * completion, or failing in chosen ways, so each test can pick a write path and check the
 * resulting contents. The tests cover how a memory budget is split between the buffer and
 * write-behind, seeking, truncating, extending and aligning, how failures surface (a status when
 * die_on_error is off, a crash by default), OpenWithOptions through a recording factory, and
 * file::ExtendToSize.
 */
#include "file/base/outputbuffer.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "absl/log/check.h"
#include "absl/status/status.h"
#include "file/base/file.h"
#include "file/base/file_factory.h"
#include "file/base/helpers.h"
#include "file/base/options.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/async_write_file.h"
#include "testing/fake_file_system.h"
#include "testing/scoped_log_collector.h"

namespace {

using file_testing::AsyncFileOptions;
using file_testing::AsyncFileState;
using file_testing::AsyncWriteFile;
using file_testing::Completion;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr int kKiB = 1024;
constexpr int kMiB = 1024 * 1024;

// The file refuses asynchronous writes, so every flush goes through the synchronous Write path and
// is counted in sync_writes.
AsyncFileOptions Sync() {
  AsyncFileOptions options;
  options.supports_async = false;
  return options;
}

// Asynchronous writes are allowed; `completion` picks whether a write's completion runs inside the
// submitting call (kInline) or later on a worker thread (kThread).
AsyncFileOptions Async(Completion completion) {
  AsyncFileOptions options;
  options.completion = completion;
  return options;
}

// Writes `data` in pieces of 20 bytes: with a 32-byte buffer each full buffer goes to the pipe.
bool WriteInPieces(OutputBuffer* out, const std::string& data) {
  // The last piece is shorter when the size is not a multiple of 20; 100 bytes give exactly five
  // pieces of 20.
  for (size_t i = 0; i < data.size(); i += 20) {
    const size_t n = std::min<size_t>(20, data.size() - i);
    // A short return means the buffer reported a failure, so false lets the caller stop at the
    // first failed piece.
    if (out->Write(data.data() + i, n) != static_cast<int64_t>(n)) return false;
  }
  return true;
}

// Seeded pseudo-random lowercase letters: the same seed always gives the same string, and bytes
// written out of order or twice show up as mismatches.
std::string Pattern(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::string s(n, ' ');
  for (char& c : s) c = static_cast<char>('a' + random() % 26);
  return s;
}

TEST(OutputBufferTest, DefaultOptionsWriteSynchronouslyThroughHalfAMebibyte) {
  AsyncFileState state;
  OutputBuffer out(new AsyncWriteFile(&state), OutputBufferOptions().memory_budget(),
                   OutputBufferOptions().aio_budget(), file::Defaults());
  EXPECT_EQ(out.buffer_size(), 512 * kKiB);
  EXPECT_EQ(out.aio_budget(), 0);
}

// An aio budget of -1 lets OutputBuffer split the memory budget itself; in every case buffer_size
// plus aio_budget equals the budget, and at 100 KiB the whole budget goes to the buffer with no
// write-behind.
TEST(OutputBufferTest, ChosenSplitOfTheBudget) {
  struct Case {
    int memory_budget;
    int buffer_size;
    int aio_budget;
  };
  for (const Case& c :
       {Case{1 * kMiB, 512 * kKiB, 512 * kKiB}, Case{4 * kMiB, 512 * kKiB, 4 * kMiB - 512 * kKiB},
        Case{8 * kMiB, 762600, 8 * kMiB - 762600}, Case{100 * kKiB, 100 * kKiB, 0}}) {
    AsyncFileState state;
    OutputBuffer out(new AsyncWriteFile(&state), c.memory_budget, -1, file::Defaults());
    EXPECT_EQ(out.buffer_size(), c.buffer_size) << "budget " << c.memory_budget;
    EXPECT_EQ(out.aio_budget(), c.aio_budget) << "budget " << c.memory_budget;
  }
}

TEST(OutputBufferTest, BudgetTooSmallForDoubleBufferingWarnsAndWritesSynchronously) {
  testing_util::ScopedLogCollector log;
  AsyncFileState state;
  // An explicit aio budget is subtracted from the memory budget: 500 KiB minus 100 KiB leaves a
  // 400 KiB buffer, and 100 KiB cannot hold a second buffer of that size.
  OutputBuffer out(new AsyncWriteFile(&state), 500 * kKiB, 100 * kKiB, file::Defaults());
  EXPECT_EQ(out.buffer_size(), 400 * kKiB);
  EXPECT_EQ(out.aio_budget(), 0);
  EXPECT_THAT(log.texts(absl::LogSeverity::kWarning),
              ElementsAre("OutputBuffer with AIO budget 102400 does not write asynchronously "
                          "because  budget is not enough for double buffering "));
  // The 1000 KiB write is larger than the buffer; with the aio budget at 0 it must still land
  // intact and use no asynchronous write at all.
  const std::string data = Pattern(1000 * kKiB, 1);
  EXPECT_EQ(out.Write(data.data(), data.size()), static_cast<int64_t>(data.size()));
  ASSERT_TRUE(out.CloseFile());
  EXPECT_EQ(state.contents, data);
  EXPECT_TRUE(state.async_writes.empty());
}

TEST(OutputBufferTest, WriteBehindKeepsTheBytesInOrder) {
  // Both completion modes run the same sequence, so ordering holds whether completions arrive
  // during the call or from another thread.
  for (Completion completion : {Completion::kInline, Completion::kThread}) {
    AsyncFileState state;
    auto* file = new AsyncWriteFile(&state, Async(completion));
    // 64 KiB minus the 48 KiB aio budget leaves a 16 KiB buffer, so many of the random pieces
    // exceed it.
    OutputBuffer out(file, 64 * kKiB, 48 * kKiB, file::Defaults());
    ASSERT_EQ(out.aio_budget(), 48 * kKiB);
    const std::string data = Pattern(3 * kMiB, 2);
    std::mt19937 random(3);
    size_t written = 0;
    while (written < data.size()) {
      // Pieces up to twice the buffer: some buffered, some written straight through the pipe.
      const size_t n = std::min<size_t>(1 + random() % (40 * kKiB), data.size() - written);
      ASSERT_EQ(out.Write(data.data() + written, n), static_cast<int64_t>(n));
      written += n;
      // Tell counts every byte accepted, including bytes still buffered or in flight, not just
      // those the file has completed.
      EXPECT_EQ(out.Tell(), static_cast<int64_t>(written));
    }
    ASSERT_TRUE(out.CloseFile());
    EXPECT_EQ(state.Contents(), data);
    // The run must have used the write-behind path at least once, or the test would only prove
    // synchronous ordering.
    EXPECT_FALSE(state.AsyncWrites().empty());
    // Closing the buffer closes the owned file exactly once.
    EXPECT_EQ(state.closes, 1);
  }
}

TEST(OutputBufferTest, WriteLargerThanTheBufferGoesStraightToTheFile) {
  AsyncFileState state;
  OutputBuffer out(new AsyncWriteFile(&state, Sync()), 16, 0, file::Defaults());
  ASSERT_EQ(out.Write("hello", 5), 5);
  // Five bytes fit in the 16-byte buffer, so nothing reaches the file yet.
  EXPECT_EQ(state.sync_writes, 0);
  const std::string large(40, 'L');
  ASSERT_EQ(out.Write(large.data(), large.size()), 40);
  // Two writes: the buffered "hello" goes first and the 40 bytes follow directly, which keeps file
  // order equal to call order.
  EXPECT_EQ(state.sync_writes, 2);
  EXPECT_EQ(state.contents, "hello" + large);
  EXPECT_EQ(out.Tell(), 45);
}

TEST(OutputBufferTest, SeekingBackIntoBufferedBytesOverwritesThem) {
  for (bool async : {false, true}) {
    AsyncFileState state;
    OutputBuffer out(new AsyncWriteFile(&state, async ? Async(Completion::kInline) : Sync()),
                     async ? 64 : 32, async ? 32 : 0, file::Defaults());
    // Seek(0) lands inside the 11 buffered bytes, so "J" replaces the buffered 'h' instead of
    // being appended.
    ASSERT_EQ(out.Write("hello world", 11), 11);
    ASSERT_TRUE(out.Seek(0));
    ASSERT_EQ(out.Write("J", 1), 1);
    EXPECT_EQ(out.Tell(), 1);
    // The flush writes every buffered byte, then resumes at the write pointer.
    ASSERT_TRUE(out.Flush());
    EXPECT_EQ(out.Tell(), 1);
    // After the flush, position 1 is on the file, so "E" overwrites the 'e' already written:
    // "hello world" becomes "JEllo world".
    ASSERT_EQ(out.Write("E", 1), 1);
    ASSERT_TRUE(out.CloseFile());
    EXPECT_EQ(state.contents, "JEllo world") << (async ? "async" : "sync");
  }
}

TEST(OutputBufferTest, SeekOutsideTheBufferMovesTheFilePosition) {
  AsyncFileState state;
  OutputBuffer out(new AsyncWriteFile(&state, Sync()), 32, 0, file::Defaults());
  ASSERT_EQ(out.Write("abcdef", 6), 6);
  // The flush puts "abcdef" on the file, so the buffer then holds only "gh" at offsets 6 to 8.
  ASSERT_TRUE(out.Flush());
  ASSERT_EQ(out.Write("gh", 2), 2);
  // Offset 2 lies before the buffered range; "XY" replaces "cd" in the file while "gh" is kept,
  // and Size still counts the buffered bytes, giving 8.
  ASSERT_TRUE(out.Seek(2));
  ASSERT_EQ(out.Write("XY", 2), 2);
  EXPECT_EQ(out.Size(), 8);
  ASSERT_TRUE(out.CloseFile());
  EXPECT_EQ(state.contents, "abXYefgh");
}

TEST(OutputBufferTest, AlignPadsToTheNextMultiple) {
  struct Case {
    int64_t at;
    std::string padding;
  };
  // Each case pads with zero bytes to the next multiple of 8: 13 gets 3 to reach 16, 16 gets none,
  // 1 gets 7 to reach 8.
  for (const Case& c :
       {Case{13, std::string(3, '\0')}, Case{16, ""}, Case{1, std::string(7, '\0')}}) {
    AsyncFileState state;
    OutputBuffer out(new AsyncWriteFile(&state, Sync()), 64, 0, file::Defaults());
    const std::string prefix(c.at, 'p');
    ASSERT_EQ(out.Write(prefix.data(), prefix.size()), c.at);
    ASSERT_TRUE(out.AlignDefault(0));
    ASSERT_TRUE(out.CloseFile());
    EXPECT_EQ(state.contents, prefix + c.padding) << "at " << c.at;
  }
}

TEST(OutputBufferTest, TruncateAndExtendKeepTheWritePosition) {
  AsyncFileState state;
  OutputBuffer out(new AsyncWriteFile(&state, Sync()), 64, 0, file::Defaults());
  ASSERT_EQ(out.Write("abcdefgh", 8), 8);
  // Truncating to 4 drops the buffered "efgh" and pulls the write position back to the new end.
  ASSERT_TRUE(out.Truncate(4));
  EXPECT_EQ(out.Tell(), 4);
  // Extending to 10 adds zero bytes but leaves the position at 4, so the next write lands at 4 and
  // the five zeros stay after it.
  ASSERT_TRUE(out.Extend(10).ok());
  EXPECT_EQ(out.Tell(), 4);
  EXPECT_EQ(out.Size(), 10);
  ASSERT_EQ(out.Write("E", 1), 1);
  ASSERT_TRUE(out.CloseFile());
  EXPECT_EQ(state.contents, std::string("abcdE") + std::string(5, '\0'));
}

TEST(OutputBufferTest, FileWithoutAPositionIsWrittenFromZero) {
  testing_util::ScopedLogCollector log;
  AsyncFileState state;
  AsyncFileOptions options = Sync();
  options.tell_fails = true;
  // When the file cannot report its position, the buffer warns and starts counting from 0 instead
  // of failing.
  OutputBuffer out(new AsyncWriteFile(&state, options), 64, 0, file::Defaults());
  EXPECT_EQ(out.Tell(), 0);
  EXPECT_THAT(log.texts(absl::LogSeverity::kWarning),
              ElementsAre("Failed to get current position in File. Assuming 0"));
}

TEST(OutputBufferTest, FailuresAreReportedWhenNotFatal) {
  AsyncFileState state;
  AsyncFileOptions options = Sync();
  options.write_fails = true;
  // An 8-byte buffer: "1234" is only buffered and succeeds, while the 9-byte write must reach the
  // failing file and returns 0.
  OutputBuffer out(new AsyncWriteFile(&state, options), 8, 0, file::Defaults());
  out.set_die_on_error(false);
  ASSERT_EQ(out.Write("1234", 4), 4);
  EXPECT_EQ(out.Write("123456789", 9), 0);
  EXPECT_TRUE(out.write_failed());
  // With die_on_error off, the failure set by the earlier write is reported by Flush as data loss
  // naming the file.
  const absl::Status flushed = out.Flush(file::Defaults());
  EXPECT_EQ(flushed.code(), absl::StatusCode::kDataLoss);
  EXPECT_THAT(flushed.message(), HasSubstr("error while writing buffer on Flush /async/file"));
  EXPECT_FALSE(out.CloseFile());
}

TEST(OutputBufferTest, FailedAsynchronousWritesComeBackAsDataLoss) {
  struct Case {
    const char* name;
    int error;
    int64_t short_by;
    bool refuse;
  };
  // Three ways an asynchronous write can fail: a completion error code, a completion that wrote
  // one byte too few, and a file that refuses the submission.
  for (const Case& c :
       {Case{"error", 5, 0, false}, Case{"short", 0, 1, false}, Case{"refused", 0, 0, true}}) {
    AsyncFileState state;
    AsyncFileOptions options = Async(Completion::kThread);
    options.async_error = c.error;
    options.async_short_by = c.short_by;
    options.refuse_async = c.refuse;
    // The 32-byte buffer is filled by 20-byte pieces, so the 100 bytes start asynchronous writes
    // while being written.
    OutputBuffer out(new AsyncWriteFile(&state, options), 64, 32, file::Defaults());
    out.set_die_on_error(false);
    ASSERT_TRUE(WriteInPieces(&out, Pattern(100, 4))) << c.name;
    const absl::Status flushed = out.Flush(file::Defaults());
    EXPECT_EQ(flushed.code(), absl::StatusCode::kDataLoss) << c.name;
    // The error is reported once; closing afterwards succeeds.
    EXPECT_TRUE(out.CloseFile(file::Defaults()).ok()) << c.name;
  }
}

TEST(OutputBufferTest, CloseReportsAnAsynchronousFailureNotYetFlushed) {
  AsyncFileState state;
  AsyncFileOptions options = Async(Completion::kInline);
  options.async_error = 5;
  OutputBuffer out(new AsyncWriteFile(&state, options), 64, 32, file::Defaults());
  out.set_die_on_error(false);
  ASSERT_TRUE(WriteInPieces(&out, Pattern(100, 5)));
  // No flush was called, so the pending asynchronous error is first reported by CloseFile.
  EXPECT_EQ(out.CloseFile(file::Defaults()).code(), absl::StatusCode::kDataLoss);
}

// Without set_die_on_error(false), an asynchronous completion error fails a check and a
// synchronous write failure crashes with a message naming the file.
TEST(OutputBufferDeathTest, FailuresAreFatalByDefault) {
  EXPECT_DEATH(
      {
        AsyncFileState state;
        AsyncFileOptions options = Async(Completion::kInline);
        options.async_error = 5;
        OutputBuffer out(new AsyncWriteFile(&state, options), 64, 32, file::Defaults());
        WriteInPieces(&out, std::string(100, 'x'));
      },
      "error == 0");
  EXPECT_DEATH(
      {
        AsyncFileState state;
        AsyncFileOptions options = Sync();
        options.write_fails = true;
        OutputBuffer out(new AsyncWriteFile(&state, options), 8, 0, file::Defaults());
        out.Write("123456789", 9);
      },
      "writing to /async/file");
}

// After RelinquishFileOwnership the buffer no longer owns the file, and CloseFile checks ownership
// and crashes.
TEST(OutputBufferDeathTest, CloseFileAfterRelinquishingOwnershipIsFatal) {
  AsyncFileState state;
  File* file = new AsyncWriteFile(&state, Sync());
  EXPECT_DEATH(
      {
        OutputBuffer out(file, 64, 0, file::Defaults());
        out.RelinquishFileOwnership();
        out.CloseFile();
      },
      "owns_file_");
  // The crash happens in the death-test child, so the parent still holds the file and closes it
  // itself.
  file->Close(file::Defaults()).IgnoreError();
}

TEST(OutputBufferDeathTest, NonPositiveBudgetIsFatal) {
  EXPECT_DEATH(OutputBufferOptions().set_memory_budget(0), "memory_budget > 0");
}

// A driver that remembers the options of the last open.
class RecordingFactory : public file_testing::FakeFileFactory {
 public:
  // Copies the options and mode of each open before delegating, so tests can inspect exactly what
  // OutputBuffer passed to the driver.
  absl::Status Open(absl::string_view path, absl::string_view mode, File** file,
                    const file::Options& options) override {
    last_options.CopyFrom(options);
    last_mode = std::string(mode);
    return FakeFileFactory::Open(path, mode, file, options);
  }
  file::Options last_options;
  std::string last_mode;
};

TEST(OutputBufferTest, OpenWithOptionsSetsCreationSettings) {
  // A function-local static registers the "/recording/" prefix only once per process, even if the
  // test body runs more than once.
  static RecordingFactory* const fs = [] {
    auto* factory = new RecordingFactory();
    CHECK(FileFactory::RegisterFactoryPrefix(factory, "/recording/"));
    return factory;
  }();
  OutputBufferOptions options;
  options.set_file_permissions(0640);
  options.set_file_group("staff");
  options.set_memory_budget(4096);
  std::unique_ptr<OutputBuffer> out(OutputBuffer::OpenWithOptions("/recording/a", "w", options));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(fs->last_mode, "w");
  EXPECT_EQ(fs->last_options.open_file().stat().mode(), 0640u);
  EXPECT_EQ(fs->last_options.open_file().stat().group(), "staff");
  // With no aio budget set, the whole 4096-byte memory budget becomes the buffer.
  EXPECT_EQ(out->buffer_size(), 4096);
  ASSERT_EQ(out->Write("abc", 3), 3);
  ASSERT_TRUE(out->CloseFile());
  EXPECT_EQ(fs->files["/recording/a"], "abc");

  // Unset permissions and group leave the creation settings alone; a failed open gives null.
  std::unique_ptr<OutputBuffer> plain(
      OutputBuffer::OpenWithOptions("/recording/b", "w", OutputBufferOptions()));
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(fs->last_options.open_file().stat().has_mode());
  EXPECT_FALSE(fs->last_options.open_file().stat().has_group());
  // Opening a missing file for reading fails, and OpenWithOptions returns null instead of a
  // buffer.
  EXPECT_EQ(OutputBuffer::OpenWithOptions("/recording/missing", "r", OutputBufferOptions()),
            nullptr);
}

TEST(ExtendToSizeTest, PadsWithTheFill) {
  struct Case {
    std::string initial;
    std::string fill;
    int64_t size;
    std::string want;
  };
  const std::string long_fill = Pattern(3000, 6);
  // The fill repeats from its own first byte at the current end of the file, cut at `size`: "xy"
  // plus "abc" to 9 gives "xyabcabca"; an empty fill pads with zeros, and a file already longer
  // than `size` is left unchanged.
  for (const Case& c : {Case{"", "ab", 5, "ababa"}, Case{"", "", 5, std::string(5, '\0')},
                        Case{"123456789", "ab", 5, "123456789"}, Case{"xy", "abc", 9, "xyabcabca"},
                        Case{"", "abc", 2500,
                             [] {
                               std::string s;
                               while (s.size() < 2500) s += "abc";
                               return s.substr(0, 2500);
                             }()},
                        Case{"", long_fill, 1500, long_fill.substr(0, 1500)}}) {
    AsyncFileState state;
    state.contents = c.initial;
    File* file = new AsyncWriteFile(&state, Sync());
    EXPECT_TRUE(file::ExtendToSize(file, c.fill, c.size, file::Defaults()).ok());
    ASSERT_TRUE(file->Close(file::Defaults()).ok());
    EXPECT_EQ(state.contents, c.want) << "fill " << c.fill.substr(0, 5) << " size " << c.size;
  }
}

TEST(ExtendToSizeTest, ReportsNullFilesAndWriteFailures) {
  // A null file is rejected before any write, with an exact message.
  const absl::Status null_file = file::ExtendToSize(nullptr, "a", 5, file::Defaults());
  EXPECT_EQ(null_file.code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(null_file.message(), "file is null");

  AsyncFileState state;
  AsyncFileOptions options = Sync();
  options.write_fails = true;
  File* file = new AsyncWriteFile(&state, options);
  const absl::Status failed = file::ExtendToSize(file, "a", 5, file::Defaults());
  // A failed write is reported as kUnknown from the flush, and nothing reaches the contents.
  EXPECT_EQ(failed.code(), absl::StatusCode::kUnknown);
  EXPECT_THAT(failed.message(), HasSubstr("Flushing /async/file failed ("));
  ASSERT_TRUE(file->Close(file::Defaults()).ok());
  EXPECT_EQ(state.contents, "");
}

TEST(ExtendToSizeTest, PathFormOpensForAppendingAndCloses) {
  static file_testing::FakeFileFactory* const fs = [] {
    auto* factory = new file_testing::FakeFileFactory();
    CHECK(FileFactory::RegisterFactoryPrefix(factory, "/extend/"));
    return factory;
  }();
  fs->files["/extend/long"] = "123456789";
  // The path form creates a missing file and pads it, while the existing longer file keeps all
  // nine bytes.
  EXPECT_TRUE(file::ExtendToSize("/extend/new", "xy", 5, file::Defaults()).ok());
  EXPECT_TRUE(file::ExtendToSize("/extend/long", "xy", 5, file::Defaults()).ok());
  EXPECT_EQ(fs->files["/extend/new"], "xyxyx");
  EXPECT_EQ(fs->files["/extend/long"], "123456789");
}

}  // namespace
