/*
 * Exercises the process's single "/memfile" store end to end. Tests register names through the
 * memfile.h functions, reach the driver made at start-up through the generic factory lookup, open
 * and read through it, and mostly unregister what they registered so the shared store does not
 * carry names into later tests. The cases cover name cleaning, read-only modes, the legacy Create
 * and Match forms, and records that outlive their registration or replacement. They also cover
 * SetStat overrides, space accounting on a private driver and the fatal paths. Death tests that
 * depend on per-process state use the threadsafe style, so the child starts from a fresh process.
 */
#include "file/memfile/memfile_factory.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "absl/log/scoped_mock_log.h"
#include "absl/status/status.h"
#include "absl/strings/cord.h"
#include "absl/strings/match.h"
#include "base/literal_tag.h"
#include "base/vorpex_initializer.h"
#include "file/base/file.h"
#include "file/base/open.h"
#include "file/base/file_factory.h"
#include "file/base/options.h"
#include "file/memfile/memfile.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/file_handles.h"

namespace {

using ::testing::_;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsNull;
using ::testing::NotNull;
using ::file_testing::FilePtr;
using ::file_testing::OpenOrNull;
using ::file_testing::ReadAll;

// Compares both the code and the exact message, so any change to a message's wording fails the
// test.
MATCHER_P2(StatusIs, code, message, "") {
  return arg.code() == code && arg.message() == message;
}

// Finds the driver through the generic lookup rather than constructing one, so every test reaches
// the instance created by start-up; a failed lookup records a failure and returns null.
FileFactory* Store() {
  FileFactory* factory = nullptr;
  EXPECT_TRUE(FileFactory::Find("/memfile/x", &factory, file::Defaults()).ok());
  return factory;
}

class MemFileStoreTest : public ::testing::Test {
 protected:
  // Runs the "module" initialisers once for the suite; the store exists only after they run, as
  // the before-start-up death test shows.
  static void SetUpTestSuite() {
    VorpexInitializer::RunInitializers(base::internal::LiteralTag(), "module");
  }
};

// Registration and Open clean names, so the "//" and "./" spellings reach one record and
// filename() reports the cleaned name; Stat looks the path up as given, so the uncleaned spelling
// is NOT_FOUND with the raw path in the message.
TEST_F(MemFileStoreTest, NamesAreCleanedOnRegistrationAndOpenButNotOnStat) {
  MemFileRegister("/memfile//clean/./a", "hello", ALLOW_MMAP);
  FilePtr file = OpenOrNull("/memfile/clean/a");
  ASSERT_THAT(file, NotNull());
  EXPECT_EQ(ReadAll(file.get()), "hello");
  EXPECT_EQ(file->filename(), "/memfile/clean/a");
  EXPECT_THAT(OpenOrNull("/memfile/clean//a"), NotNull());
  EXPECT_THAT(Store()->Stat("/memfile//clean/./a", static_cast<tech::file::StatProto*>(nullptr),
                             file::Defaults()),
              StatusIs(absl::StatusCode::kNotFound, "/memfile//clean/./a not found"));
  EXPECT_TRUE(Store()
                  ->Stat("/memfile/clean/a", static_cast<tech::file::StatProto*>(nullptr),
                         file::Defaults()).ok());
  EXPECT_TRUE(MemFileUnregister("/memfile/clean/a"));
}

// With no slash after the prefix, cleaning inserts one: "/memfilex/y" is filed as "/memfile/x/y".
TEST_F(MemFileStoreTest, NameWithoutSlashAfterThePrefixIsFiledBelowIt) {
  MemFileRegister("/memfilex/y", "xy", DISALLOW_MMAP);
  EXPECT_THAT(OpenOrNull("/memfile/x/y"), NotNull());
  EXPECT_TRUE(MemFileUnregister("/memfile/x/y"));
}

// "r", "rb" and "rt" open; every other mode, including the empty string, is INVALID_ARGUMENT
// naming the mode and leaves *file null.
TEST_F(MemFileStoreTest, OnlyReadModesOpen) {
  MemFileRegister("/memfile/modes", "m", DISALLOW_MMAP);
  for (const char* mode : {"r", "rb", "rt"}) {
    File* file = nullptr;
    EXPECT_TRUE(Store()->Open("/memfile/modes", mode, &file, file::Defaults()).ok()) << mode;
    // Closes each file at the end of its iteration, so its reference is gone before the name is
    // unregistered and no still-in-use line is logged.
    FilePtr closer(file);
  }
  for (const char* mode : {"w", "r+", "a", "", "rw"}) {
    File* file = nullptr;
    EXPECT_THAT(Store()->Open("/memfile/modes", mode, &file, file::Defaults()),
                StatusIs(absl::StatusCode::kInvalidArgument,
                         std::string("Invalid mode string: ") + mode +
                             ", only read-only modes are supported."));
    EXPECT_THAT(file, IsNull());
  }
  File* file = nullptr;
  // Through file::Open the not-found message carries the path as given, not the cleaned one.
  EXPECT_THAT(file::Open("/memfile//nothing", "r", &file, file::Defaults()),
              StatusIs(absl::StatusCode::kNotFound, "File not found: /memfile//nothing"));
  EXPECT_TRUE(MemFileUnregister("/memfile/modes"));
}

// Create cleans the name like Open but accepts exactly "r"; "rb" and an unknown name both give
// null.
TEST_F(MemFileStoreTest, LegacyCreateReadsOnlyWithModeR) {
  MemFileRegister("/memfile/legacy", "abc", DISALLOW_MMAP);
  FilePtr file(Store()->Create("/memfile//legacy", "r"));
  ASSERT_THAT(file, NotNull());
  EXPECT_EQ(ReadAll(file.get()), "abc");
  EXPECT_THAT(Store()->Create("/memfile/legacy", "rb"), IsNull());
  EXPECT_THAT(Store()->Create("/memfile/none", "r"), IsNull());
  // Closing first leaves the registration's reference as the record's only one.
  file.reset();
  EXPECT_TRUE(MemFileUnregister("/memfile/legacy"));
}

// Replacing the registration while a file is open detaches the old record: its bytes are copied,
// so overwriting the caller's buffer afterwards does not reach the old file, while a new open
// reads the new bytes.
TEST_F(MemFileStoreTest, ReregisteringKeepsTheOldBytesForOpenFiles) {
  std::string old_bytes = "old contents";
  MemFileRegister("/memfile/rereg", old_bytes, DISALLOW_MMAP);
  FilePtr old_file = OpenOrNull("/memfile/rereg");
  ASSERT_THAT(old_file, NotNull());

  const std::string new_bytes = "new";
  MemFileRegister("/memfile/rereg", new_bytes, DISALLOW_MMAP);
  // The caller may reuse its old buffer once the registration is replaced.
  old_bytes.assign(old_bytes.size(), '#');
  EXPECT_EQ(ReadAll(old_file.get()), "old contents");
  FilePtr new_file = OpenOrNull("/memfile/rereg");
  ASSERT_THAT(new_file, NotNull());
  EXPECT_EQ(ReadAll(new_file.get()), "new");
  EXPECT_TRUE(MemFileUnregister("/memfile/rereg"));
}

// Unregistration (here through an uncleaned spelling) leaves the open file reading the detached
// copy; the name no longer opens and a second unregister returns false.
TEST_F(MemFileStoreTest, UnregisteringAnOpenFileKeepsItReadable) {
  std::string bytes = "busy";
  MemFileRegister("/memfile/busy", bytes, DISALLOW_MMAP);
  FilePtr file = OpenOrNull("/memfile/busy");
  ASSERT_THAT(file, NotNull());
  EXPECT_TRUE(MemFileUnregister("/memfile//busy"));
  bytes.assign(bytes.size(), '#');
  EXPECT_EQ(ReadAll(file.get()), "busy")
      << "an open file stays readable after its name is unregistered";
  EXPECT_THAT(OpenOrNull("/memfile/busy"), IsNull());
  EXPECT_FALSE(MemFileUnregister("/memfile/busy"));
}

// Unregisters `times` open files and returns how many "still in use" lines were logged.
int UnregisterOpenFilesAndCountLogLines(int times) {
  int lines = 0;
  // kIgnoreUnexpected lets other log lines pass, so only the exact still-in-use message is
  // counted.
  absl::ScopedMockLog log(absl::MockLogDefault::kIgnoreUnexpected);
  EXPECT_CALL(log, Log(absl::LogSeverity::kError, _,
                       "MemFile still in use: /memfile/busy. You should close your memfile "
                       "before unregistering it."))
      .WillRepeatedly([&lines] { ++lines; });
  log.StartCapturingLogs();
  for (int i = 0; i < times; ++i) {
    // Each round unregisters while the file is open, hitting the still-in-use path once; the file
    // closes at the end of the round, after unregistration.
    MemFileRegister("/memfile/busy", "busy", DISALLOW_MMAP);
    FilePtr file = OpenOrNull("/memfile/busy");
    MemFileUnregister("/memfile/busy");
  }
  return lines;
}

TEST_F(MemFileStoreTest, UnregisteringAnOpenFileLogsAtMostThreeTimes) {
  // The limit counts per process: run in a fresh one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // std::exit hands the count out as the child's exit status, which is all EXPECT_EXIT can check;
  // five rounds ending in status 3 shows the message stops after three.
  EXPECT_EXIT(std::exit(UnregisterOpenFilesAndCountLogLines(5)), ::testing::ExitedWithCode(3),
              "");
}

// With ALLOW_MMAP a view taken before unregistration points into the caller's own bytes, not a
// copy. A view taken after it is made over the detached copy and shares its ownership, so it still
// reads "234" after the file closes and the caller's buffer is overwritten.
TEST_F(MemFileStoreTest, ViewsOfDetachedBytesOutliveTheFile) {
  std::string bytes = "0123456789";
  MemFileRegister("/memfile/view", bytes, ALLOW_MMAP);
  FilePtr file = OpenOrNull("/memfile/view");
  ASSERT_THAT(file, NotNull());
  std::unique_ptr<NUVIOx_strings::MemBlock> before(file->TryMMap(2, 3));
  ASSERT_THAT(before, NotNull());
  EXPECT_EQ(before->data(), bytes.data() + 2) << "views of registered bytes are not copies";
  EXPECT_TRUE(MemFileUnregister("/memfile/view"));
  bytes.assign(bytes.size(), '#');
  std::unique_ptr<NUVIOx_strings::MemBlock> after(file->TryMMap(2, 3));
  // Closing drops the record's last reference; the view taken after detaching must survive it.
  file.reset();
  ASSERT_THAT(after, NotNull());
  EXPECT_EQ(absl::string_view(after->data(), after->length()), "234");
}

// Each round unregisters while a reader thread reads the open file, then overwrites the caller's
// buffer. Detach waits for copies already in progress, so every read must still see the original
// bytes; the letter changes each round, so stale bytes from an earlier round would also fail.
TEST_F(MemFileStoreTest, ReadersRaceWithUnregistration) {
  constexpr int kRounds = 200;
  std::atomic<bool> failed{false};
  // Stops after the first failed round; the flag is atomic because reader threads write it.
  for (int round = 0; round < kRounds && !failed; ++round) {
    std::string bytes(4096, static_cast<char>('a' + round % 26));
    const std::string expected = bytes;
    MemFileRegister("/memfile/race", bytes, DISALLOW_MMAP);
    FilePtr file = OpenOrNull("/memfile/race");
    ASSERT_THAT(file, NotNull());
    std::thread reader([&] {
      for (int i = 0; i < 20; ++i) {
        absl::Cord out;
        // Each read asks for all 4096 bytes, so a single overwritten byte makes the comparison
        // fail.
        if (!file->PRead(0, &out, 4096, file::Defaults()).ok() || out != expected) failed = true;
      }
    });
    EXPECT_TRUE(MemFileUnregister("/memfile/race"));
    bytes.assign(bytes.size(), '#');
    reader.join();
  }
  EXPECT_FALSE(failed) << "a reader saw bytes after the caller changed them";
}

// A Cord file reads the Cord's bytes (5 + 100 = 105), reports Open() as true like every store
// file, and keeps its size after unregistration.
TEST_F(MemFileStoreTest, CordFilesShareTheCord) {
  absl::Cord contents("cord ");
  contents.Append(std::string(100, 'x'));
  CordMemFileRegister("/memfile/cord", contents);
  FilePtr file = OpenOrNull("/memfile/cord");
  ASSERT_THAT(file, NotNull());
  EXPECT_TRUE(file->Open()) << "store files say they are open";
  EXPECT_EQ(ReadAll(file.get()), std::string(contents));
  EXPECT_TRUE(MemFileUnregister("/memfile/cord"));
  EXPECT_EQ(file->Size(), 105);
}

// Names come back in map order, not registration order; keeping only this prefix ignores names
// other tests may have left.
TEST_F(MemFileStoreTest, ListingIsInNameOrder) {
  MemFileRegister("/memfile/list/b", "", DISALLOW_MMAP);
  MemFileRegister("/memfile/list/a", "", DISALLOW_MMAP);
  std::vector<std::string> listed;
  for (const std::string& name : ListMemFiles()) {
    if (absl::StartsWith(name, "/memfile/list/")) listed.push_back(name);
  }
  EXPECT_THAT(listed, ElementsAre("/memfile/list/a", "/memfile/list/b"));
  EXPECT_TRUE(MemFileUnregister("/memfile/list/a"));
  EXPECT_TRUE(MemFileUnregister("/memfile/list/b"));
}

// Covers a dot file, a subdirectory and a second directory; TearDown unregisters every name, even
// one a test already removed, for which unregister just returns false.
class MemFileMatchTest : public MemFileStoreTest {
 protected:
  void SetUp() override {
    for (const char* name : kNames) MemFileRegister(name, "0123", DISALLOW_MMAP);
  }
  void TearDown() override {
    for (const char* name : kNames) MemFileUnregister(name);
  }
  static constexpr const char* kNames[] = {"/memfile/t/.h.txt", "/memfile/t/a.txt",
                                           "/memfile/t/b.txt", "/memfile/t/c.bin",
                                           "/memfile/t/sub/a.txt", "/memfile/u/a.txt"};
};

// Legacy Match appends to the vector ("kept" stays first). "*" does not cross "/", so sub/a.txt is
// left out, the dot file appears only with MATCH_DOT_FILES, and a null pattern or vector gives
// false.
TEST_F(MemFileMatchTest, LegacyMatchUsesPathNameRules) {
  std::vector<std::string> names = {"kept"};
  EXPECT_TRUE(Store()->Match("/memfile/t/*.txt", &names, file::MATCH_DEFAULT));
  EXPECT_THAT(names, ElementsAre("kept", "/memfile/t/a.txt", "/memfile/t/b.txt"));
  names.clear();
  EXPECT_TRUE(Store()->Match("/memfile/t/*.txt", &names, file::MATCH_DOT_FILES));
  EXPECT_THAT(names, ElementsAre("/memfile/t/.h.txt", "/memfile/t/a.txt", "/memfile/t/b.txt"));
  names.clear();
  EXPECT_TRUE(Store()->Match("/memfile/[tu]/a.txt", &names, file::MATCH_DEFAULT));
  EXPECT_THAT(names, ElementsAre("/memfile/t/a.txt", "/memfile/u/a.txt"));
  EXPECT_FALSE(Store()->Match(nullptr, &names, file::MATCH_DEFAULT));
  EXPECT_FALSE(Store()->Match("/memfile/*", nullptr, file::MATCH_DEFAULT));
}

// The mutex is released around each callback, so unregistering b.txt from inside the callback for
// a.txt removes it from the rest of the walk. Each status is the default for 4 bytes. With
// STAT_NONE no length is filled in, and setting the stop flag ends the walk after the first name.
TEST_F(MemFileMatchTest, CallbackMatchStopsAndSeesChangesMadeByTheCallback) {
  std::vector<std::string> seen;
  auto callback = [&seen](absl::string_view name,
                          const absl::StatusOr<tech::file::StatProto>& stat, bool* stop) {
    seen.emplace_back(name);
    ASSERT_TRUE(stat.ok());
    EXPECT_EQ(stat->length(), 4);
    // Removing the next name while the walk is paused must be respected.
    if (name == "/memfile/t/a.txt") MemFileUnregister("/memfile/t/b.txt");
    *stop = false;
  };
  EXPECT_TRUE(Store()->Match("/memfile/t/*", callback, file::Defaults()).ok());
  EXPECT_THAT(seen, ElementsAre("/memfile/t/a.txt", "/memfile/t/c.bin"));

  seen.clear();
  auto stop_at_first = [&seen](absl::string_view name,
                               const absl::StatusOr<tech::file::StatProto>& stat, bool* stop) {
    seen.emplace_back(name);
    EXPECT_FALSE(stat->has_length()) << "no status asked for";
    *stop = true;
  };
  EXPECT_TRUE(
      Store()->Match("/memfile/t/*", stop_at_first, file::StatMask(tech::file::STAT_NONE)).ok());
  EXPECT_THAT(seen, ElementsAre("/memfile/t/a.txt"));
}

// SetStat keeps only the masked owner, laid over the default status built then for 5 bytes; the
// group outside the mask is dropped. Re-registering keeps the override, stale length included;
// unregistering discards it, so the next registration reports the plain default for 2 bytes.
TEST_F(MemFileStoreTest, SetStatOverridesUntilUnregistered) {
  MemFileRegister("/memfile/owned", "12345", DISALLOW_MMAP);
  tech::file::StatProto wanted;
  wanted.set_owner("alice");
  wanted.set_group("ignored: not in the mask");
  ASSERT_TRUE(Store()->SetStat("/memfile/owned", tech::file::STAT_OWNER, wanted,
                               file::Defaults())
                  .ok());
  tech::file::StatProto stat;
  ASSERT_TRUE(Store()->Stat("/memfile/owned", &stat, file::Defaults()).ok());
  tech::file::StatProto expected = file::memfile::DefaultStatProto(5);
  expected.set_owner("alice");
  EXPECT_EQ(stat.SerializeAsString(), expected.SerializeAsString());

  MemFileRegister("/memfile/owned", "1234567", DISALLOW_MMAP);
  ASSERT_TRUE(Store()->Stat("/memfile/owned", &stat, file::Defaults()).ok());
  EXPECT_EQ(stat.owner(), "alice") << "re-registering keeps the override";
  EXPECT_EQ(stat.length(), 5) << "the override holds the length it was made with";

  EXPECT_TRUE(MemFileUnregister("/memfile/owned"));
  MemFileRegister("/memfile/owned", "12", DISALLOW_MMAP);
  ASSERT_TRUE(Store()->Stat("/memfile/owned", &stat, file::Defaults()).ok());
  EXPECT_EQ(stat.SerializeAsString(), file::memfile::DefaultStatProto(2).SerializeAsString());
  EXPECT_TRUE(MemFileUnregister("/memfile/owned"));
}

// A missing path is NOT_FOUND for an allowed mask; masks with length, file type, file-system
// properties, or all fields, are UNIMPLEMENTED even for the missing path. The message ends in the
// mask's integer value.
TEST_F(MemFileStoreTest, SetStatRefusals) {
  tech::file::StatProto stat;
  EXPECT_THAT(Store()->SetStat("/memfile/none", tech::file::STAT_OWNER, stat, file::Defaults()),
              StatusIs(absl::StatusCode::kNotFound, "Path not found"));
  for (tech::file::StatMask mask : {tech::file::STAT_LENGTH, tech::file::STAT_FILE_TYPE,
                                    tech::file::STAT_FS_PROPERTIES, tech::file::STAT_ALL}) {
    EXPECT_THAT(Store()->SetStat("/memfile/none", mask, stat, file::Defaults()),
                StatusIs(absl::StatusCode::kUnimplemented,
                         "Unsupported property requested in SetStat mask: " +
                             std::to_string(static_cast<int>(mask))));
  }
}

// SetStatWithOp turns SetStatOptions into an override and reports through the operation: set
// fields reach the status (7 mtime seconds become 7000000000 nanoseconds) and unset ones stay
// absent. Once the name is unregistered it returns false with NOT_FOUND in the operation.
TEST_F(MemFileStoreTest, SetStatWithOpConvertsTheOptions) {
  MemFileRegister("/memfile/opts", "abc", DISALLOW_MMAP);
  file::SetStatOptions options;
  options.set_mode(0xFFFF);
  options.set_attributes(8);
  options.set_mtime_secs(7);
  options.set_ttl_secs(60);
  file::Operation op;
  EXPECT_TRUE(Store()->SetStatWithOp("/memfile/opts", options, &op));
  EXPECT_TRUE(op.status().ok());
  tech::file::StatProto stat;
  ASSERT_TRUE(Store()->Stat("/memfile/opts", &stat, file::Defaults()).ok());
  EXPECT_EQ(stat.mode(), 0666u);
  EXPECT_TRUE(stat.immutable());
  EXPECT_FALSE(stat.protected_());
  EXPECT_EQ(stat.mtime_nsecs(), 7000000000);
  EXPECT_EQ(stat.ttl_secs(), 60);
  EXPECT_FALSE(stat.has_gc_delay_secs()) << "absent options are not carried";
  EXPECT_TRUE(MemFileUnregister("/memfile/opts"));
  EXPECT_FALSE(Store()->SetStatWithOp("/memfile/opts", options, &op));
  EXPECT_EQ(op.status().code(), absl::StatusCode::kNotFound);
}

// Close with a mutability option records the immutable flag for the file's name in the store; a
// later file's own Stat sees that override, and closing with MUTABLE clears it.
TEST_F(MemFileStoreTest, CloseMutabilityReachesTheStatus) {
  MemFileRegister("/memfile/frozen", "x", DISALLOW_MMAP);
  File* file = nullptr;
  ASSERT_TRUE(file::Open("/memfile/frozen", "r", &file, file::Defaults()).ok());
  // Close deletes the file, so the pointer is free to reuse for the next open.
  EXPECT_TRUE(file->Close(file::ImmutableAfterClose()).ok());
  tech::file::StatProto stat;
  ASSERT_TRUE(Store()->Stat("/memfile/frozen", &stat, file::Defaults()).ok());
  EXPECT_TRUE(stat.immutable());

  ASSERT_TRUE(file::Open("/memfile/frozen", "r", &file, file::Defaults()).ok());
  ASSERT_TRUE(file->Stat(&stat, file::Defaults()).ok());
  EXPECT_TRUE(stat.immutable()) << "a store file's stat sees the override";
  file::Options mutable_after_close;
  mutable_after_close.mutable_close()->set_mutability(tech::file::CloseOptions::MUTABLE);
  EXPECT_TRUE(file->Close(mutable_after_close).ok());
  ASSERT_TRUE(Store()->Stat("/memfile/frozen", &stat, file::Defaults()).ok());
  EXPECT_FALSE(stat.immutable());
  EXPECT_TRUE(MemFileUnregister("/memfile/frozen"));
}

// A private driver, not the process store, so only these two records count: 1 + 1024 = 1025 bytes.
// Statfs rounds up to KiB, giving 2 for capacity and used, and 0 available; FSStat replaces the
// output, so the high half set beforehand is cleared.
TEST(MemFileFactorySpaceTest, StatfsAndFSStatSumTheLengths) {
  MemFileFactory factory;
  factory.RegisterFile(new MemFileFactory::BufferedFileContents(
      "/memfile/one", std::string(1, 'x'), DISALLOW_MMAP));
  static const std::string kKib(1024, 'y');
  factory.RegisterFile(
      new MemFileFactory::BufferedFileContents("/memfile/kib", kKib, DISALLOW_MMAP));
  int64_t capacity = 0, used = 0, available = -1;
  EXPECT_TRUE(factory.Statfs("/memfile/", &capacity, &used, &available));
  EXPECT_EQ(capacity, 2);
  EXPECT_EQ(used, 2);
  EXPECT_EQ(available, 0);
  tech::file::FSStat fsstat;
  fsstat.mutable_used()->set_high(9);
  ASSERT_TRUE(factory.FSStat("/memfile/", &fsstat, file::Defaults()).ok());
  EXPECT_EQ(fsstat.capacity().low(), 1025u);
  EXPECT_EQ(fsstat.used().low(), 1025u);
  EXPECT_FALSE(fsstat.used().has_high());
  EXPECT_EQ(fsstat.available().low(), 0u);
}

// Delete and Rename are not overridden by the driver, so the read-only base refuses them with
// UNIMPLEMENTED.
TEST(MemFileFactoryWriteTest, ChangesAreRefused) {
  MemFileFactory factory;
  EXPECT_EQ(factory.Delete("/memfile/a", file::Defaults()).code(),
            absl::StatusCode::kUnimplemented);
  EXPECT_EQ(factory.Rename("/memfile/a", "/memfile/b", file::Defaults()).code(),
            absl::StatusCode::kUnimplemented);
}

using MemFileDeathTest = MemFileStoreTest;

// A name outside "/memfile" is fatal, and the message names both the path and the required prefix.
TEST_F(MemFileDeathTest, RegisteringOutsideMemfileStops) {
  EXPECT_DEATH(MemFileRegister("/tmp/x", "x", DISALLOW_MMAP),
               "without /memfile/ prefix\\. /tmp/x(.|\n)*/memfile");
}

// Start-up already registered the driver, so registering another is fatal.
TEST_F(MemFileDeathTest, SecondFactoryStops) {
  EXPECT_DEATH(RegisterNewMemFileFactory(), "mem_file_factory already registered");
}

TEST(MemFileBeforeStartUpDeathTest, RegisteringBeforeTheStoreExistsStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs only this test and skips start-up, so the store does not exist there.
  setenv("NVO_TEST_SKIP_INIT_VORPEX", "1", 1);
  // With start-up skipped the store is absent, and registration stops on a check that asks whether
  // start-up was run.
  EXPECT_DEATH(MemFileRegister("/memfile/early", "x", DISALLOW_MMAP),
               "mem_file_factory != nullptr.*Did you call InitVorpex\\(\\)\\?");
  // Restores the parent's environment for the tests that follow.
  unsetenv("NVO_TEST_SKIP_INIT_VORPEX");
}

}  // namespace
