/*
 * Tests the bounds checks of positional reads and writes, the default read and async behaviour of
 * a File, and the text logged for an unsupported file name. The file tests run over
 * file_testing::StringFile on an in-memory string. The tests that depend on process-wide log state
 * count log lines in a freshly started child or capture them with ScopedMockLog.
 */
#include "file/base/file.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "absl/log/log_sink.h"
#include "absl/log/log_sink_registry.h"
#include "absl/log/scoped_mock_log.h"
#include "absl/strings/match.h"
#include "absl/status/status.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "strings/memblock.h"
#include "testing/fake_file_system.h"

namespace {

using ::testing::_;
using ::testing::HasSubstr;

TEST(ValidatePReadBoundsTest, Table) {
  struct Case {
    int64_t offset, length, file_size;
    bool partial;
    absl::StatusCode code;
    int64_t want_bytes;
    std::string message;
  };
  // The checks run in this order: zero length, negative length, negative offset, offset at or past
  // the size, then a short read. A short read sets the byte count to what is available, for
  // example 95 + 10 over 100 gives 5. It is an error unless PartialRead is given.
  const Case cases[] = {
      {0, 0, 100, false, absl::StatusCode::kOk, 0, ""},
      {-5, 0, 100, false, absl::StatusCode::kOk, 0, ""},  // the length check comes first
      {0, -1, 100, false, absl::StatusCode::kInvalidArgument, 0,
       "Number of bytes to be read must be nonnegative but was -1"},
      {-1, 1, 100, false, absl::StatusCode::kInvalidArgument, 0,
       "Position from which to read must be nonnegative but was -1"},
      {100, 1, 100, false, absl::StatusCode::kOutOfRange, 0,
       "Position from which to read 100 is greater than size 100"},
      {90, 10, 100, false, absl::StatusCode::kOk, 10, ""},
      {95, 10, 100, false, absl::StatusCode::kOutOfRange, 5,
       "10 bytes requested at position 95 but file size is only 100 bytes; 5 bytes have been "
       "read."},
      {95, 10, 100, true, absl::StatusCode::kOk, 5, ""},
  };
  for (const Case& c : cases) {
    // Seeded with 123 so that every case shows the count being overwritten, with 0 on each error.
    int64_t bytes = 123;
    const absl::Status status =
        File::ValidatePReadBounds(c.offset, c.length, c.file_size, &bytes,
                                  c.partial ? file::PartialRead() : file::Defaults());
    EXPECT_EQ(status.code(), c.code) << c.offset << "+" << c.length;
    EXPECT_EQ(status.message(), c.message);
    EXPECT_EQ(bytes, c.want_bytes) << c.offset << "+" << c.length;
  }
}

TEST(ValidatePWriteBoundsTest, Table) {
  struct Case {
    int64_t offset, file_size;
    std::string data;
    absl::StatusCode code;
    int64_t want_written;
    std::string message;
  };
  // Empty data is accepted even at a negative offset and sets the count to 0. Every other case
  // leaves it at -1.
  const Case cases[] = {
      {-3, 10, "", absl::StatusCode::kOk, 0, ""},
      {10, 10, "x", absl::StatusCode::kOk, -1, ""},  // a write at the end extends the file
      {11, 10, "x", absl::StatusCode::kOutOfRange, -1,
       "Write position must be <= size (10) but was 11"},
      {-1, 10, "x", absl::StatusCode::kInvalidArgument, -1,
       "Write position must be >= 0 but was -1"},
  };
  for (const Case& c : cases) {
    int64_t written = 123;
    const absl::Status status = File::ValidatePWriteBounds(
        c.offset, c.file_size, absl::Cord(c.data), &written, file::Defaults());
    EXPECT_EQ(status.code(), c.code) << c.offset;
    EXPECT_EQ(status.message(), c.message);
    EXPECT_EQ(written, c.want_written) << c.offset;
  }
  // A null count pointer is accepted.
  EXPECT_TRUE(File::ValidatePWriteBounds(0, 0, absl::Cord("x"), nullptr, file::Defaults()).ok());
}

class FileTest : public testing::Test {
 protected:
  // A new file over `contents_`; the test closes it.
  File* NewFile() { return new file_testing::StringFile("/test/file", &contents_); }
  std::string contents_ = "0123456789";
};

TEST_F(FileTest, RawPReadCopiesWhatIsThere) {
  File* f = NewFile();
  char buffer[8] = {};
  EXPECT_EQ(f->PRead(3, buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "3456");
  EXPECT_EQ(f->PRead(7, buffer, 8), 3);  // the end of the file is not an error
  EXPECT_EQ(std::string(buffer, 3), "789");
  EXPECT_EQ(f->PRead(10, buffer, 8), 0);
  // A negative offset returns -1, while reading at the end returns 0.
  EXPECT_EQ(f->PRead(-1, buffer, 8), -1);
  EXPECT_TRUE(f->Close(file::Defaults()).ok());
}

TEST_F(FileTest, MemBlockFromDisk) {
  File* f = NewFile();
  // Offset 2, length 5; the caller owns the returned block.
  std::unique_ptr<NUVIOx_strings::NewedMemBlock> block(f->StdGetMemBlockFromDisk(2, 5));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(block->data(), block->length()), "23456");
  EXPECT_TRUE(f->Close(file::Defaults()).ok());
}

// Counts the lines that report a short read.
class ShortReadCounter : public absl::LogSink {
 public:
  void Send(const absl::LogEntry& entry) override {
    // Matches on the message prefix, so the rest of the line may vary.
    if (absl::StartsWith(entry.text_message(), "Tried to read 20 bytes at offset 0.")) ++lines;
  }
  int lines = 0;
};

// Reads a short file 150 times; the exit code says whether exactly 100 lines were logged.
int ReadShortFileRepeatedly() {
  std::string contents = "0123456789";
  File* f = new file_testing::StringFile("/test/file", &contents);
  ShortReadCounter counter;
  absl::AddLogSink(&counter);
  bool all_null = true;
  // The 20-byte requests on a 10-byte file all return null. Once a call returns anything else,
  // `&&` skips the remaining calls.
  for (int i = 0; i < 150; ++i) all_null = all_null && f->StdGetMemBlockFromDisk(0, 20) == nullptr;
  absl::RemoveLogSink(&counter);
  f->Close(file::Defaults()).IgnoreError();
  // 150 failing calls but exactly 100 lines: logging of this message must stop at 100.
  return all_null && counter.lines == 100 ? 0 : 1;
}

// The log budget is per process, so the count runs in a freshly started child.
TEST(FileDeathTest, MemBlockOfAShortFileIsNullAndLoggedOnlyAHundredTimes) {
  // The threadsafe style re-runs the test binary for the child instead of forking, so the child
  // starts with a fresh log budget.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The empty regex accepts any stderr; only the exit code decides the result.
  EXPECT_EXIT(std::exit(ReadShortFileRepeatedly()), testing::ExitedWithCode(0), "");
}

TEST_F(FileTest, AsyncDefaults) {
  File* f = NewFile();
  // StringFile supports none of the async calls, and the async write and sync abort with messages
  // naming the file.
  EXPECT_FALSE(f->SupportsAsyncWrite());
  EXPECT_FALSE(f->SupportsAsyncOpen());
  EXPECT_FALSE(f->SupportsAsyncRead());
  EXPECT_FALSE(f->SupportsAsyncStat());
  EXPECT_DEATH(f->PWriteAsync(0, nullptr, nullptr, nullptr),
               "PWriteAsync not supported on /test/file");
  EXPECT_DEATH(f->SyncAsync(nullptr), "SyncAsync not supported on /test/file");
  EXPECT_TRUE(f->Close(file::Defaults()).ok());
}

TEST(LogUnsupportedFileTest, Text) {
  absl::ScopedMockLog log;
  EXPECT_CALL(log, Log(absl::LogSeverity::kError, _,
                       HasSubstr("File '/x/y' is unsupported.  Either InitVorpex() has not yet "
                                 "been called (or we are in the midst of it and your module "
                                 "initializer is not correctly sequenced), or that filename "
                                 "requires libraries not linked into this binary.")));
  // Log lines are checked against the expectation only after capturing starts, so the call must
  // come after this line.
  log.StartCapturingLogs();
  file::LogUnsupportedFile("/x/y");
}

}  // namespace
