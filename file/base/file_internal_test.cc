/*
 * Tests of the File defaults and the static path calls. The first test checks path
 * canonicalisation against a table of inputs and expected outputs. CountingFile is a string-backed
 * file whose Cord reads and map attempts are counted, and whose reads can be made to fail. It
 * drives the raw-buffer, record-keeping, aborting and memory-block defaults. GlobDriver instances
 * registered under "/gd/" and "/ge/" serve the path calls, the bulk fallback and the legacy
 * factory calls; they are shared by every test, so each test sets the files it needs.
 */
#include <fnmatch.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "absl/log/scoped_mock_log.h"
#include "absl/status/status.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "file/base/file.h"
#include "file/base/file_factory.h"
#include "strings/memblock.h"
#include "testing/fake_file_system.h"

namespace {

using ::testing::_;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// This reads the name the same way LocalHostName does, so the table's host-based cases use the
// same name the code compares against.
std::string HostName() {
  char buffer[256];
  EXPECT_EQ(gethostname(buffer, sizeof(buffer)), 0);
  buffer[sizeof(buffer) - 1] = '\0';
  return buffer;
}

TEST(CanonicalizeFileNameTest, Table) {
  const std::string host = HostName();
  struct Case {
    std::string in, want;
  };
  // Besides prefix stripping, these cases show that ".." is never resolved, that a trailing "."
  // stays, and that a remote path naming only this host becomes empty.
  const Case cases[] = {
      {"localhost:/a//b/./c", "/a/b/c"},
      {host + ":/x", "/x"},
      {host + "x", host + "x"},
      {"/remote/" + host + "/data", "/data"},
      {"///remote//" + host, ""},
      {"/remote/" + host + "-not-this-one/data", "/remote/" + host + "-not-this-one/data"},
      {"//x", "/x"},
      {"a/.//./b", "a/b"},
      {"a/./", "a/"},
      {"a/.", "a/."},
      {"../x", "../x"},
      {"/a/../b", "/a/../b"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(File::CanonicalizeFileName(c.in), c.want) << c.in;
  // Null data, unlike an empty literal, takes the early return.
  EXPECT_EQ(File::CanonicalizeFileName(absl::string_view()), "");
}

// A file over a string whose Cord reads are counted and can be made to fail; its status is the
// default one, by path through the registry.
class CountingFile : public file_testing::StringFile {
 public:
  using File::Stat;
  using StringFile::PRead;
  using StringFile::Read;

  CountingFile(absl::string_view name, std::string* contents) : StringFile(name, contents) {}

  // Each Cord read is counted. A failure returns DataLoss, which is not OutOfRange, so the raw
  // Read defaults report -1.
  absl::Status Read(absl::Cord* out, int64_t length, const file::Options& options) override {
    ++reads;
    if (fail) return absl::DataLossError("broken");
    return StringFile::Read(out, length, options);
  }
  // Both Stat overloads call File's default, so status is taken by name through the registry; a
  // file under "/gd/" reports the driver's data, not its own string.
  absl::Status Stat(tech::file::StatProto* stat, const file::Options& options) override {
    return File::Stat(stat, options);
  }
  absl::Status Stat(FileStat* stat, const file::Options& options) override {
    return File::Stat(stat, options);
  }
  // Counts mapping attempts and never maps, so GetMemBlock always falls back to disk.
  NUVIOx_strings::MemBlock* TryMMap(int64_t, int64_t) override {
    ++mmap_attempts;
    return nullptr;
  }

  int reads = 0;
  int mmap_attempts = 0;
  bool fail = false;
};

class FileDefaultsTest : public testing::Test {
 protected:
  CountingFile* NewFile(absl::string_view name = "/fd/file") {
    // All files share `contents_` by pointer, so tests can inspect what the writes did.
    return new CountingFile(name, &contents_);
  }
  std::string contents_ = "abc";
};

TEST_F(FileDefaultsTest, RawReads) {
  CountingFile* f = NewFile();
  // reads stays 0, which shows the null check comes before any Cord read.
  EXPECT_EQ(f->Read(nullptr, 10), -1);
  EXPECT_EQ(f->reads, 0);
  char buffer[10];
  EXPECT_EQ(f->Read(buffer, 10), 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  // The second read starts at the end: OutOfRange yields 0, not -1.
  EXPECT_EQ(f->Read(buffer, 10), 0);
  f->fail = true;
  EXPECT_EQ(f->Read(buffer, 10), -1);
  EXPECT_TRUE(f->Close(file::Defaults()).ok());
}

TEST_F(FileDefaultsTest, RawWrites) {
  CountingFile* f = NewFile();
  // The write starts at offset 0 and replaces "ab", giving "xyc".
  EXPECT_EQ(f->Write("xy", 2), 2);
  // Writing at offset 3, the end, appends, giving "xycz"; offset 9 lies past the end and fails
  // with -1.
  EXPECT_EQ(f->PWrite(3, "z", 1), 1);
  EXPECT_EQ(f->PWrite(9, "z", 1), -1);
  EXPECT_EQ(contents_, "xycz");
  EXPECT_TRUE(f->Close(file::Defaults()).ok());
}

TEST_F(FileDefaultsTest, CallsWithARecord) {
  CountingFile* f = NewFile();
  char buffer[4];
  file::Operation op;
  EXPECT_EQ(f->ReadWithOp(buffer, 2, &op), 2);
  EXPECT_TRUE(op.status().ok());
  EXPECT_EQ(op.state(), file::Operation::FINISHED);
  f->fail = true;
  // The failed read stores UNKNOWN with an empty message in the same record.
  EXPECT_EQ(f->ReadWithOp(buffer, 2, &op), -1);
  EXPECT_EQ(op.status().code(), absl::StatusCode::kUnknown);
  EXPECT_EQ(op.status().message(), "");
  EXPECT_EQ(f->PWriteWithOp(0, "q", 1, &op), 1);
  EXPECT_TRUE(op.status().ok());  // a new call starts with a clear record
  EXPECT_EQ(f->PReadWithOp(3, buffer, 1, &op), 0);  // the end of the file is no failure
  // A negative offset makes the Cord PRead fail, so the count is -1 and the record holds UNKNOWN.
  EXPECT_EQ(f->PReadWithOp(-1, buffer, 1, &op), -1);
  EXPECT_EQ(op.status().code(), absl::StatusCode::kUnknown);

  absl::ScopedMockLog log;
  // Open is expected to warn twice, once for each OpenWithOp call, with or without a record.
  EXPECT_CALL(log, Log(absl::LogSeverity::kWarning, _,
                       "File::Open is deprecated (and unimplemented)"))
      .Times(2);
  EXPECT_CALL(log, Log(absl::LogSeverity::kWarning, _,
                       "GetCurrentErrorCode is not implemented for /fd/file"));
  log.StartCapturingLogs();
  EXPECT_FALSE(f->OpenWithOp(&op));
  EXPECT_EQ(op.status().code(), absl::StatusCode::kUnknown);
  // Without a record, OpenWithOp still calls Open and still fails.
  EXPECT_FALSE(f->OpenWithOp(nullptr));
  EXPECT_EQ(f->GetCurrentErrorCode(), file::ErrorCode::kUnknownError);
  log.StopCapturingLogs();
  EXPECT_TRUE(f->Close(file::Defaults()).ok());
}

TEST_F(FileDefaultsTest, UnsupportedOperationsDie) {
  CountingFile* f = NewFile();
  // Each default for an unsupported operation ends in LOG(FATAL), so each call dies with its
  // message.
  EXPECT_DEATH(f->ClearError(), "ClearError is not implemented for /fd/file");
  EXPECT_DEATH(f->Resize(1, nullptr), "Resize not supported on /fd/file");
  EXPECT_DEATH(f->PReadAsync(0, 1, nullptr, nullptr, nullptr), "PReadAsync not supported on");
  EXPECT_DEATH(f->OpenAsync(nullptr), "OpenAsync not supported on /fd/file");
  EXPECT_TRUE(f->Close(file::Defaults()).ok());
}

TEST_F(FileDefaultsTest, MemBlocksAreMappedOnlyWhenLarge) {
  contents_ = std::string(40000, 'm');
  CountingFile* f = NewFile();
  // 32767 bytes is just below the mapping threshold, so no attempt is made.
  std::unique_ptr<NUVIOx_strings::MemBlock> small(f->GetMemBlock(0, 32767, 0));
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(f->mmap_attempts, 0);
  // At exactly 32768 bytes, one mapping attempt is made; the disk fallback still returns the full
  // length from position 1.
  std::unique_ptr<NUVIOx_strings::MemBlock> large(f->GetMemBlock(1, 32768, 0));
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(f->mmap_attempts, 1);
  EXPECT_EQ(large->length(), 32768u);
  // 39990 + 20 runs past the 40000-byte contents, so the disk read gives no block.
  EXPECT_EQ(f->GetMemBlock(39990, 20, 0), nullptr);
  EXPECT_TRUE(f->Close(file::Defaults()).ok());
}

// A driver whose legacy match understands globs, and which counts SetStat calls.
class GlobDriver : public file_testing::FakeFileFactory {
 public:
  using FileFactory::Match;
  using FileFactory::Stat;

  bool Match(const char* pattern, std::vector<std::string>* results, file::MatchType) override {
    // Patterns are expanded with fnmatch, using no flags, over the names in `files`.
    for (const auto& [name, contents] : files) {
      if (fnmatch(pattern, name.c_str(), 0) == 0) results->push_back(name);
    }
    return true;
  }
  absl::Status SetStat(absl::string_view path, tech::file::StatMask mask,
                       const tech::file::StatProto& stat, const file::Options&) override {
    // The call is counted and its mask and stat recorded before the existence check, so the record
    // is filled even for a missing path.
    ++set_stats;
    last_mask = mask;
    last_stat = stat;
    if (files.count(std::string(path)) == 0) return NotFound(path);
    return absl::OkStatus();
  }
  absl::Status FSStat(absl::string_view, tech::file::FSStat* fsstat,
                      const file::Options&) override {
    // Fixed figures whose conversion by Statfs is checked by AttributesAndStatfs.
    fsstat->mutable_capacity()->set_low(1500);
    fsstat->mutable_used()->set_low(1500);
    fsstat->mutable_available();
    return absl::OkStatus();
  }

  int set_stats = 0;
  tech::file::StatMask last_mask = tech::file::STAT_NONE;
  tech::file::StatProto last_stat;
};

// Two drivers under their own prefixes for the whole test binary.
GlobDriver* DriverD() {
  // The driver is registered on first use and never unregistered, so it serves every later test in
  // the binary.
  static GlobDriver* const driver = [] {
    auto* d = new GlobDriver;
    FileFactory::RegisterFactoryPrefix(d, "/gd/");
    return d;
  }();
  return driver;
}

GlobDriver* DriverE() {
  // Same as DriverD but under "/ge/", giving the bulk tests a second driver.
  static GlobDriver* const driver = [] {
    auto* d = new GlobDriver;
    FileFactory::RegisterFactoryPrefix(d, "/ge/");
    return d;
  }();
  return driver;
}

TEST(FilePathCallsTest, ExistsMatchesTheLiteralName) {
  GlobDriver* driver = DriverD();
  driver->files = {{"/gd/a*b", ""}, {"/gd/axb", ""}};
  file::Operation op;
  // A name that contains '*' exists as written.
  EXPECT_TRUE(File::ExistsWithOp("/gd/a*b", &op));
  // "a?b" would match "/gd/axb" as a glob but is not a literal name, so it does not exist.
  EXPECT_FALSE(File::ExistsWithOp("/gd/a?b", &op));
  EXPECT_TRUE(File::ExistsWithOp("/gd//axb", &op));  // canonicalised for routing
  std::vector<std::string> results;
  // Match expands the pattern and returns both names.
  EXPECT_TRUE(File::Match("/gd/a*", &results));
  EXPECT_THAT(results, ElementsAre("/gd/a*b", "/gd/axb"));
}

TEST(FilePathCallsTest, StatThroughTheDriverOfThePath) {
  DriverD()->files = {{"/gd/f", "four"}};
  FileStat stat;
  stat.owner = "stale";
  file::Operation op;
  EXPECT_TRUE(File::StatWithOp("/gd//f", &stat, &op));
  EXPECT_EQ(stat.length, 4);
  // The stale owner is cleared before the stat fills `stat`.
  EXPECT_EQ(stat.owner, "");
  // Without a record, the status-based Stat path is taken.
  EXPECT_TRUE(File::StatWithOp("/gd/f", &stat, nullptr));
  EXPECT_FALSE(File::StatWithOp("/gd/missing", &stat, &op));
  EXPECT_EQ(op.status().message(), "/gd/missing not found");

  // A file's size and status come from its driver, by name.
  std::string contents = "ignored";
  auto* f = new CountingFile("/gd/f", &contents);
  // Four bytes comes from the driver's "four", not from the seven-byte string the file was made
  // with.
  EXPECT_EQ(f->Size(), 4);
  EXPECT_EQ(f->SizeHint(), 4);
  EXPECT_TRUE(f->StatWithOp(&stat, &op));
  EXPECT_TRUE(f->Close(file::Defaults()).ok());
}

TEST(FilePathCallsTest, PathsWithoutADriver) {
  file::Operation op;
  FileStat stat;
  absl::ScopedMockLog log;
  EXPECT_CALL(log, Log(absl::LogSeverity::kError, _,
                       HasSubstr("File '/quob/x' is unsupported.")));
  EXPECT_CALL(log, Log(absl::LogSeverity::kError, _,
                       "Null filename passed to File::StatAsync or Stat"));
  log.StartCapturingLogs();
  // No driver serves "/quob/", so the call fails with the unknown-factory error in the record.
  EXPECT_FALSE(File::StatWithOp("/quob/x", &stat, &op));
  EXPECT_EQ(op.status().message(), "/quob/x does not map to a valid FileFactory");
  // A null path also fails, and the log line expected above is produced.
  EXPECT_FALSE(File::StatWithOp(absl::string_view(), &stat, &op));
  log.StopCapturingLogs();
  EXPECT_FALSE(File::SetAttributesWithOp("/quob/x", file::kImmutableAttribute, &op));
  // Route's lookup failure reaches the record as FailedPrecondition.
  EXPECT_EQ(op.status().code(), absl::StatusCode::kFailedPrecondition);
  int64_t capacity = 7, used = 7, available = 7;
  EXPECT_FALSE(File::Statfs("/quob/x", &capacity, &used, &available));
  // The outputs keep their old values when no driver serves the path.
  EXPECT_EQ(capacity, 7);
}

TEST(FilePathCallsTest, AttributesAndStatfs) {
  GlobDriver* driver = DriverD();
  driver->files = {{"/gd/f", ""}};
  driver->set_stats = 0;
  file::Operation op;
  // Unset attributes succeed without any SetStat call.
  EXPECT_TRUE(File::SetAttributesWithOp("/gd/f", file::kUnsetAttributes, &op));
  EXPECT_EQ(driver->set_stats, 0);
  // Attribute value 1 is rejected as InvalidArgument before the driver is reached.
  EXPECT_FALSE(File::SetAttributesWithOp("/gd/f", 1, &op));
  EXPECT_EQ(op.status().code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(op.status().message(), "Cannot set \"/gd/f\" with unsupported attributes: 1");
  EXPECT_EQ(driver->set_stats, 0);
  EXPECT_TRUE(File::SetAttributes("/gd/f", file::kImmutableAttribute | file::kStickyAttribute));
  // The expected mask is the one the driver records for these two attributes.
  EXPECT_EQ(driver->last_mask, 56);
  EXPECT_TRUE(driver->last_stat.immutable());
  EXPECT_FALSE(driver->last_stat.protected_());

  int64_t capacity = 0, used = 0, available = 9;
  // Statfs derives these figures from the driver's FSStat numbers.
  EXPECT_TRUE(File::Statfs("/gd/f", &capacity, &used, &available));
  EXPECT_EQ(capacity, 2);
  EXPECT_EQ(used, 2);
  EXPECT_EQ(available, 0);
}

TEST(FilePathCallsTest, BulkAttributesAcrossDriversFallBackToSerialCalls) {
  DriverD()->files = {{"/gd/1", ""}};
  DriverE()->files = {{"/ge/1", ""}};
  // The results start non-empty, to show the serial fallback clears them.
  std::vector<bool> results = {false};
  file::Operation op;
  absl::ScopedMockLog log;
  EXPECT_CALL(log, Log(absl::LogSeverity::kWarning, _,
                       "File::BulkSetAttributesWithOp falls back to slow serial operations for "
                       "files from different factories."))
      .Times(1);
  log.StartCapturingLogs();
  // Paths from two drivers trigger a single warning and one serial call per path.
  EXPECT_FALSE(File::BulkSetAttributesWithOp({"/gd/1", "/ge/missing", "/ge/1"},
                                             file::kImmutableAttribute, &results, &op));
  log.StopCapturingLogs();
  EXPECT_THAT(results, ElementsAre(true, false, true));
  EXPECT_EQ(op.status().message(), "/ge/missing not found");

  // One driver for every path: one bulk call of that driver.
  results.clear();
  file::Operation same;
  // Both paths canonicalise to the same driver, so one bulk call serves them.
  EXPECT_TRUE(File::BulkSetAttributesWithOp({"/gd/1", "/gd//1"}, file::kImmutableAttribute,
                                            &results, &same));
  EXPECT_THAT(results, ElementsAre(true, true));
  // Empty input succeeds at once.
  EXPECT_TRUE(File::BulkSetAttributes({}, file::kImmutableAttribute, &results));
}

TEST(FileFactoryLegacyTest, SetStatCalls) {
  GlobDriver* driver = DriverD();
  driver->files = {{"/gd/f", ""}};
  // Two seconds are recorded as 2000000000 nanoseconds of mtime.
  EXPECT_TRUE(driver->SetMtime("/gd/f", 2));
  EXPECT_EQ(driver->last_mask, tech::file::STAT_MTIME_NSECS);
  EXPECT_EQ(driver->last_stat.mtime_nsecs(), 2000000000);
  driver->set_stats = 0;
  // An empty group makes no SetStat call and succeeds even without a record.
  EXPECT_TRUE(driver->SetGroupWithOp("/gd/f", "", nullptr));
  EXPECT_EQ(driver->set_stats, 0);
  file::Operation op;
  // The stat is recorded before the missing file makes the call fail with NotFound.
  EXPECT_FALSE(driver->SetGroupWithOp("/gd/none", "staff", &op));
  EXPECT_EQ(driver->last_stat.group(), "staff");
  EXPECT_TRUE(absl::IsNotFound(op.status()));

  file::SetStatOptions options;
  options.set_owner("me");
  options.set_mode(0600);
  EXPECT_TRUE(File::SetStatWithOp("/gd/f", options, &op));
  // Only the options that were set appear in the mask.
  EXPECT_EQ(driver->last_mask, tech::file::STAT_OWNER | tech::file::STAT_MODE);
  EXPECT_EQ(driver->last_stat.owner(), "me");
  std::vector<bool> results;
  // The bulk call keeps one result per path; the missing "/gd/g" fails.
  EXPECT_FALSE(driver->BulkSetStatWithOp({"/gd/f", "/gd/g"}, options, &results, &op));
  EXPECT_THAT(results, ElementsAre(true, false));
  EXPECT_TRUE(driver->BulkSetOwner({"/gd/f"}, "you", &results));
  EXPECT_EQ(driver->last_stat.owner(), "you");
}

TEST(FileFactoryLegacyTest, BulkDeleteKeepsTheFirstFailure) {
  GlobDriver* driver = DriverD();
  driver->files = {{"/gd/1", ""}, {"/gd/2", ""}};
  std::vector<bool> results;
  file::Operation op;
  // Every path is tried, the record keeps the first failure, and each existing file is removed.
  EXPECT_FALSE(driver->BulkDeleteWithOp({"/gd/1", "/gd/x", "/gd/y", "/gd/2"}, &results, &op));
  EXPECT_THAT(results, ElementsAre(true, false, false, true));
  EXPECT_EQ(op.status().message(), "/gd/x not found");
  EXPECT_TRUE(driver->files.empty());
  // Empty input succeeds even with no record.
  EXPECT_TRUE(driver->BulkDeleteWithOp({}, &results, nullptr));
}

TEST(FileFactoryLegacyTest, MatchFailureIsRecorded) {
  file_testing::FakeFileFactory exact;
  exact.failing_patterns = {"/nothing"};
  file::Operation op;
  std::vector<std::string> results;
  // A pattern in `failing_patterns` makes the match fail, stored as UNKNOWN.
  EXPECT_FALSE(exact.MatchWithOp("/nothing", &results, file::MATCH_DEFAULT, &op));
  EXPECT_EQ(op.status().code(), absl::StatusCode::kUnknown);
}

TEST(FileFactoryLegacyTest, LegacyOpens) {
  DriverD()->files = {{"/gd/f", "x"}};
  // The opened file carries the canonical name.
  File* f = FileFactory::LegacyCreateFullySpecified("/gd//f", "r", file::kUnsetAttributes, 0xFFFF,
                                                    nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->filename(), "/gd/f");
  EXPECT_TRUE(f->Close(file::Defaults()).ok());

  file::Operation op;
  FileOpenOptions options;
  options.set_operation(&op);
  // A null filename fails with a message stored in the operation given by the options.
  EXPECT_EQ(FileFactory::LegacyCreateWithOptions(nullptr, "r", options), nullptr);
  EXPECT_EQ(op.status().message(), "CreateWithOptions called with nullptr filename");
  // An unknown prefix stores FailedPrecondition.
  EXPECT_EQ(FileFactory::LegacyCreateWithOptions("/quob/x", "r", options), nullptr);
  EXPECT_EQ(op.status().code(), absl::StatusCode::kFailedPrecondition);
  EXPECT_EQ(FileFactory::LegacyOpenAsync("", "r", nullptr), nullptr);

  // Find canonicalises before looking up, so "/gd//f" finds DriverD.
  EXPECT_EQ(FileFactory::Find("/gd//f").get(), DriverD());
  absl::ScopedMockLog log;
  EXPECT_CALL(log, Log(absl::LogSeverity::kError, _,
                       HasSubstr("FileFactory::Find failed for file '/quob/x': ")));
  log.StartCapturingLogs();
  // An unknown path returns null and logs the failure.
  EXPECT_EQ(FileFactory::Find("/quob/x"), nullptr);
}

}  // namespace
