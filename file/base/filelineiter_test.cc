/*
 * Exercises the line iterator over in-memory files, paths, stdio streams and byte sources. It
 * covers each option bit on one sample, line cutting, lines spanning read blocks, open failures
 * and their status, state shared by copies, who closes the source, and read errors. A second group
 * runs stdio reads on a thread hosting a unit of a counting test domain, to check that each fgets
 * is announced as a potentially blocking region and that errno survives. Lines drains an iterator
 * into a vector, and TrackedFile and FailingFile are files that record their destruction or fail
 * after one read.
 */
#include "file/base/filelineiter.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "absl/log/scoped_mock_log.h"
#include "absl/status/status.h"
#include "absl/strings/cord.h"
#include "absl/strings/str_cat.h"
#include "base/literal_tag.h"
#include "base/scheduling/domain.h"
#include "base/scheduling/hooks.h"
#include "base/scheduling/test_domain.h"
#include "base/vorpex_initializer.h"
#include "file/base/file.h"
#include "file/base/helpers.h"
#include "file/base/options.h"
#include "file/memfile/memfile.h"
#include "file/memfile/memfile_kinds.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

using ::testing::_;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Holds a CRLF line, a comment line, an empty line and a last line without a line feed, so every
// option bit changes some line.
constexpr absl::string_view kSample = "a\r\n# c\n\nb";

// Takes the iterator by value and advances it until it equals a default-constructed end iterator.
std::vector<std::string> Lines(FileLineIterator it) {
  std::vector<std::string> lines;
  for (FileLineIterator end; it != end; ++it) lines.push_back(*it);
  return lines;
}

// A file over fixed bytes that records its destruction (which Close performs).
class TrackedFile : public MemFile {
 public:
  TrackedFile(absl::string_view contents, bool* destroyed)
      : MemFile("/tracked", contents, DISALLOW_MMAP), destroyed_(destroyed) {}

 protected:
  // Protected, so test code cannot delete it directly.
  ~TrackedFile() override { *destroyed_ = true; }

 private:
  bool* destroyed_;
};

// A file that hands out `good` bytes on its first read and then fails.
class FailingFile : public MemFile {
 public:
  using MemFile::Read;

  explicit FailingFile(absl::string_view good) : MemFile("/failing", good, DISALLOW_MMAP) {}

  // The first call passes through and every later call fails. For "whole\npart" one read returns
  // all 10 bytes and the next read fails.
  absl::Status Read(absl::Cord* out, int64_t length, const file::Options& options) override {
    if (reads_++ > 0) return absl::DataLossError("disk on fire");
    return MemFile::Read(out, length, options);
  }

 private:
  int reads_ = 0;
};

class FileLineIteratorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    VorpexInitializer::RunInitializers(base::internal::LiteralTag(), "module");
  }
};

// Traces: 14 (skip, strip, remove CR) turns "a\r\n" into "a" and skips "# c" and the blank line,
// both of which end up empty; 5 (keep, strip) turns "# c\n" into "\n"; 2 strips only the line feed
// and then drops the blank line.
TEST_F(FileLineIteratorTest, OptionBits) {
  struct Case {
    int options;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {14, {"a", "b"}},
      {1, {"a\r\n", "# c\n", "\n", "b"}},
      {0, {"a\r", "# c", "", "b"}},
      {8, {"a", "# c", "", "b"}},
      {4, {"a\r", "", "", "b"}},
      {5, {"a\r\n", "\n", "\n", "b"}},
      {2, {"a\r", "# c", "b"}},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(Lines(FileLineIterator(StringFile("/s", kSample, DISALLOW_MMAP), c.options)),
                ElementsAreArray(c.lines))
        << "options " << c.options;
  }
}

// "#" is cut only with bit 4; with 5 the line feed after the cut survives.
TEST_F(FileLineIteratorTest, HashIsDataUnlessCommentsAreStripped) {
  constexpr absl::string_view kText = "color #ff0000\nx#y\n";
  EXPECT_THAT(Lines(FileLineIterator(StringFile("/s", kText, DISALLOW_MMAP), 0)),
              ElementsAre("color #ff0000", "x#y"));
  EXPECT_THAT(Lines(FileLineIterator(StringFile("/s", kText, DISALLOW_MMAP), 4)),
              ElementsAre("color ", "x"));
  EXPECT_THAT(Lines(FileLineIterator(StringFile("/s", kText, DISALLOW_MMAP), 5)),
              ElementsAre("color \n", "x\n"));
}

// stat cannot see the registered path, so it goes through file::Open; the large maximum cuts
// nothing.
TEST_F(FileLineIteratorTest, ReadsMemfilePaths) {
  MemFileRegister("/memfile/lines/sample", kSample, DISALLOW_MMAP);
  EXPECT_THAT(Lines(FileLineIterator("/memfile/lines/sample", 14, 41248)), ElementsAre("a", "b"));
  MemFileUnregister("/memfile/lines/sample");
}

// Default options keep the line feed with a maximum of 2048. The 5000-byte line loses its tail and
// its line feed, and the flag resets for the next line.
TEST_F(FileLineIteratorTest, LongLinesAreCut) {
  const std::string text = std::string(5000, 'x') + "\nshort\n";
  FileLineIterator it(StringFile("/s", text, DISALLOW_MMAP));
  ASSERT_NE(it, FileLineIterator());
  EXPECT_EQ(*it, std::string(2048, 'x'));
  EXPECT_TRUE(it.line_truncated());
  ++it;
  EXPECT_EQ(*it, "short\n");
  EXPECT_FALSE(it.line_truncated());
  ++it;
  EXPECT_EQ(it, FileLineIterator());
  EXPECT_TRUE(it.status().ok());
}

// 600000 bytes need at least three 262143-byte reads, and line lengths vary with i % 97, so block
// edges fall inside lines.
TEST_F(FileLineIteratorTest, LinesSpanReadBlocks) {
  // Lines that straddle the 262143-byte read blocks come out whole.
  std::string text;
  std::vector<std::string> expected;
  for (int i = 0; text.size() < 600000; ++i) {
    expected.push_back(absl::StrCat("line ", i, std::string(static_cast<size_t>(i % 97), '.')));
    absl::StrAppend(&text, expected.back(), "\n");
  }
  EXPECT_EQ(Lines(FileLineIterator(StringFile("/s", text, DISALLOW_MMAP), 0)), expected);
}

// stat and file::Open both fail, so no kernel exists: the status is NotFound, and dereferencing or
// advancing dies on the CHECK.
TEST_F(FileLineIteratorTest, MissingPathLogsAndEqualsTheEnd) {
  absl::ScopedMockLog log(absl::MockLogDefault::kIgnoreUnexpected);
  EXPECT_CALL(log, Log(absl::LogSeverity::kError, _,
                       StartsWith("Open file /memfile/lines/missing failed: ")));
  log.StartCapturingLogs();
  FileLineIterator it("/memfile/lines/missing");
  log.StopCapturingLogs();
  EXPECT_EQ(it, FileLineIterator());
  EXPECT_TRUE(it.eof());
  EXPECT_EQ(it.status().code(), absl::StatusCode::kNotFound);
  EXPECT_DEATH(*it, "iterator is in an invalid state");
  EXPECT_DEATH(++it, "iterator is in an invalid state");
}

// stat succeeds on "/" and reports a directory, which is refused before any open.
TEST_F(FileLineIteratorTest, LocalDirectoryIsRefused) {
  absl::ScopedMockLog log(absl::MockLogDefault::kIgnoreUnexpected);
  EXPECT_CALL(log, Log(absl::LogSeverity::kError, _, "File '/' is a local directory."));
  log.StartCapturingLogs();
  FileLineIterator it("/");
  EXPECT_EQ(it, FileLineIterator());
}

// A character device goes to fopen; its first fgets returns null with no error, which is the end,
// not a failure.
TEST_F(FileLineIteratorTest, OtherLocalFilesGoThroughStdio) {
  FileLineIterator it("/dev/null");
  EXPECT_EQ(it, FileLineIterator());
  EXPECT_TRUE(it.status().ok()) << "an empty device is the end of the data, not a failure";
}

// The copies share one kernel: after ++it, copy shows "two". `before` from it++ shares that
// kernel, so it equals `it` and shows "three". Two separate open iterators are unequal.
TEST_F(FileLineIteratorTest, CopiesShareTheReadingState) {
  FileLineIterator it(StringFile("/s", "one\ntwo\nthree\n", DISALLOW_MMAP), 0);
  FileLineIterator copy = it;
  ++it;
  EXPECT_EQ(*copy, "two");
  FileLineIterator before = it++;
  EXPECT_EQ(before, it);
  EXPECT_EQ(*before, "three");
  ++it;
  EXPECT_EQ(it, FileLineIterator());
  EXPECT_EQ(copy, FileLineIterator()) << "all copies reach the end together";
  EXPECT_NE(FileLineIterator(StringFile("/s", "x\n", DISALLOW_MMAP)),
            FileLineIterator(StringFile("/s", "x\n", DISALLOW_MMAP)));
}

// Option 1 closes the file at the end, while 17 (kKeepLineFeed plus kDoNotClose) leaves it open
// until the test closes it.
TEST_F(FileLineIteratorTest, ClosesTheFileUnlessToldNotTo) {
  bool destroyed = false;
  EXPECT_THAT(Lines(FileLineIterator(new TrackedFile("x\n", &destroyed), 1)), ElementsAre("x\n"));
  EXPECT_TRUE(destroyed);

  destroyed = false;
  File* file = new TrackedFile("x\n", &destroyed);
  EXPECT_THAT(Lines(FileLineIterator(file, 17)), ElementsAre("x\n"));
  EXPECT_FALSE(destroyed);
  ASSERT_TRUE(file->Close(file::Defaults()).ok());
  EXPECT_TRUE(destroyed);
}

// fmemopen is given the length without the terminating NUL, and the last line "second" has no line
// feed.
TEST_F(FileLineIteratorTest, ReadsStdioStreams) {
  char text[] = "first\nsecond";
  FILE* stream = fmemopen(text, sizeof(text) - 1, "r");
  ASSERT_NE(stream, nullptr);
  EXPECT_THAT(Lines(FileLineIterator(stream, 0)), ElementsAre("first", "second"));
}

TEST_F(FileLineIteratorTest, ReadsByteSources) {
  File* file = StringFile("/s", "p\nq\n", DISALLOW_MMAP);
  std::unique_ptr<NUVIOx_strings::ByteSource> source(file::NewFileByteSource(file, 3));
  EXPECT_THAT(Lines(FileLineIterator(std::move(source), 0)), ElementsAre("p", "q"));
  ASSERT_TRUE(file->Close(file::Defaults()).ok());
}

// "whole" is returned, then the failed second read clears the partial "part". The status keeps the
// DataLoss code, annotated with the file name, and is logged at ERROR.
TEST_F(FileLineIteratorTest, ReadErrorsAreReportedNotTakenAsTheEnd) {
  absl::ScopedMockLog log(absl::MockLogDefault::kIgnoreUnexpected);
  EXPECT_CALL(log, Log(absl::LogSeverity::kError, _, HasSubstr("disk on fire")));
  log.StartCapturingLogs();
  FileLineIterator it(new FailingFile("whole\npart"), 0);
  std::vector<std::string> lines;
  for (FileLineIterator end; it != end; ++it) lines.push_back(*it);
  EXPECT_THAT(lines, ElementsAre("whole")) << "the line cut short by the failure is dropped";
  EXPECT_EQ(it.status().code(), absl::StatusCode::kDataLoss);
  EXPECT_THAT(std::string(it.status().message()), HasSubstr("/failing"));
}

}  // namespace

namespace {

// A test domain that counts potentially blocking regions and clobbers errno when one ends.
class RegionCountingDomain : public base::scheduling::RecordingDomain {
 public:
  RegionCountingDomain() { count_regions_only = true; }
  // Setting EIO after each region ends lets a test see whether errno read after the region was
  // disturbed.
  void DomainFinishPotentiallyBlockingRegion(base::scheduling::Schedulable* current) override {
    RecordingDomain::DomainFinishPotentiallyBlockingRegion(current);
    errno = EIO;
  }
};

// Makes the calling thread host a unit of `domain` for the object's lifetime.
class HostedUnit {
 public:
  // Sets the unit as current before any read; the destructor clears it before deleting, so the
  // thread never points at a deleted unit.
  explicit HostedUnit(base::scheduling::Domain* domain) : scheduler_(domain) {
    unit_ = domain->CreateExecutableSchedulable(&scheduler_, nullptr, nullptr);
    base::scheduling::Domain::SetCurrentThreadSchedulable(unit_);
  }
  ~HostedUnit() {
    base::scheduling::Domain::SetCurrentThreadSchedulable(nullptr);
    base::scheduling::DeleteSchedulable(unit_);
  }

 private:
  base::scheduling::FifoScheduler scheduler_;
  base::scheduling::Schedulable* unit_;
};

TEST(FileLineIteratorRegionTest, EachStdioReadIsAPotentiallyBlockingRegion) {
  RegionCountingDomain domain;
  HostedUnit hosted(&domain);
  char text[] = "first\nsecond\n";
  FILE* stream = fmemopen(text, sizeof(text) - 1, "r");
  ASSERT_NE(stream, nullptr);
  // Zeroed, so an EIO seen afterwards can only come from the domain's finish hook.
  errno = 0;
  EXPECT_THAT(Lines(FileLineIterator(stream, 0)), ElementsAre("first", "second"));
  EXPECT_NE(errno, EIO) << "errno is kept across the end of the region";
  // Two lines and the end of the stream.
  EXPECT_EQ(domain.region_starts, 3);
  EXPECT_EQ(domain.region_finishes, 3);
}

// An outer region is already open, so the iterator's nested regions reach the domain neither at
// start nor at finish; only the outer finish is counted.
TEST(FileLineIteratorRegionTest, NestedRegionsTellTheDomainOnce) {
  RegionCountingDomain domain;
  HostedUnit hosted(&domain);
  char text[] = "a\nb\nc\n";
  FILE* stream = fmemopen(text, sizeof(text) - 1, "r");
  ASSERT_NE(stream, nullptr);
  base::scheduling::StartPotentiallyBlockingRegion();
  EXPECT_THAT(Lines(FileLineIterator(stream, 0)), ElementsAre("a", "b", "c"));
  EXPECT_EQ(domain.region_starts, 1);
  EXPECT_EQ(domain.region_finishes, 0);
  base::scheduling::FinishPotentiallyBlockingRegion();
  EXPECT_EQ(domain.region_finishes, 1);
}

// No HostedUnit is installed, so the thread has no schedulable and the domain hears nothing.
TEST(FileLineIteratorRegionTest, ThreadWithoutAUnitTellsNoDomain) {
  RegionCountingDomain domain;
  char text[] = "only\n";
  FILE* stream = fmemopen(text, sizeof(text) - 1, "r");
  ASSERT_NE(stream, nullptr);
  EXPECT_THAT(Lines(FileLineIterator(stream, 0)), ElementsAre("only"));
  EXPECT_EQ(domain.region_starts, 0);
  EXPECT_EQ(domain.region_finishes, 0);
}

}  // namespace
