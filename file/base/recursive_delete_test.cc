/*
 * Tests recursive deletion on a fake file factory. It covers the factory's own
 * `DeleteRecursivelyWithOp`, the generic `file::RecursivelyDelete` family, a driver that deletes
 * trees itself, and `file::DeleteMatching`. The fixture registers `fs_` for the "/rd/" prefix in
 * `SetUp` and drops it in `TearDown`, so every `TEST_F` path under "/rd/" reaches `fs_`. Two
 * subclasses override `Delete`: one to fail on a directory that still disappears, one to report
 * leftover counts in a status payload. The counters start at -1 so that each test can see whether
 * the call wrote them.
 */
#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "absl/log/globals.h"
#include "absl/status/status.h"
#include "absl/strings/match.h"
#include "compat/proto2/bridge/message_set.pb.h"
#include "file/base/file_factory.h"
#include "file/base/file_properties.pb.h"
#include "file/base/filesystem.h"
#include "file/base/operation.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/fake_file_system.h"
#include "testing/scoped_log_collector.h"
#include "util/task/message_set_payload.h"
#include "util/task/status.h"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A tree: /rd/t holds a file, a dot file and a sub-directory with a file.
void AddTree(file_testing::FakeFileFactory* fs, const std::string& top) {
  // `dirs` is a set, so this brace list inserts two directories: `top` and `top/s`. The parent of
  // `top` must already be in `dirs`; `SetUp` adds "/rd" for this.
  fs->dirs.insert({top, top + "/s"});
  // `files` maps a path to its contents. The tree ends up with 2 directories and 3 files, one of
  // them a dot file.
  fs->files[top + "/a"] = "a";
  fs->files[top + "/.hidden"] = "h";
  fs->files[top + "/s/b"] = "b";
}

class RecursiveDeleteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs_.dirs.insert("/rd");
    // If registration fails, the `ASSERT` ends the test here, before any path could be routed
    // elsewhere.
    ASSERT_TRUE(FileFactory::RegisterFactoryPrefixWithoutDeleteOnFail(&fs_, "/rd/"));
  }
  // `fs_` is a member that dies with the fixture, so its prefix is removed here rather than left
  // registered.
  void TearDown() override { FileFactory::UnRegisterFactoryPrefix("/rd/"); }

  file_testing::FakeFileFactory fs_;
};

TEST_F(RecursiveDeleteTest, MissingPath) {
  file::Operation op;
  // The -1 values show whether the call overwrote the counters.
  int dirs = -1, files = -1;
  // On a missing path the factory's call reports 0 directories and 1 file, yet leaves `op` OK.
  fs_.DeleteRecursivelyWithOp("/rd/missing", &dirs, &files, &op);
  EXPECT_EQ(dirs, 0);
  EXPECT_EQ(files, 1);
  EXPECT_TRUE(op.status().ok());

  // The slow walk reports the same missing path as `NotFoundError`, with the path as the message,
  // and resets both counters to 0.
  EXPECT_EQ(file::RecursivelyDeleteSlow(&fs_, "/rd/missing", &dirs, &files, file::Defaults()),
            absl::NotFoundError("/rd/missing"));
  EXPECT_EQ(dirs, 0);
  EXPECT_EQ(files, 0);
}

TEST_F(RecursiveDeleteTest, SingleFileAndTreeWithTheLegacyCall) {
  fs_.files["/rd/f"] = "x";
  file::Operation op;
  int dirs = -1, files = -1;
  fs_.DeleteRecursivelyWithOp("/rd/f", &dirs, &files, &op);
  // A plain file is deleted by the recursive call too, with both counters at 0.
  EXPECT_EQ(fs_.files.count("/rd/f"), 0u);
  EXPECT_EQ(dirs, 0);
  EXPECT_EQ(files, 0);

  AddTree(&fs_, "/rd/t");
  // A null `Operation` is accepted. `op` keeps the OK status from the first call.
  fs_.DeleteRecursivelyWithOp("/rd/t", &dirs, &files, nullptr);
  EXPECT_EQ(dirs, 0);
  EXPECT_EQ(files, 0);
  EXPECT_THAT(fs_.files, IsEmpty());
  // Only "/rd" remains, so both "/rd/t" and "/rd/t/s" were removed.
  EXPECT_EQ(fs_.dirs, std::set<std::string>{"/rd"});
  EXPECT_TRUE(op.status().ok());
}

TEST_F(RecursiveDeleteTest, UndeletableDirectoryIsAFailureUnlessItVanished) {
  AddTree(&fs_, "/rd/t");
  // Deleting exactly "/rd/t" fails, while everything below it can still go.
  fs_.undeletable.insert("/rd/t");
  file::Operation op;
  int dirs = -1, files = -1;
  testing_util::ScopedLogCollector log;
  // The expected result: the contents and the sub-directory are removed, only the top stays, and
  // it counts as 1 directory. The status is `kPermissionDenied` with both counts in its message,
  // and the failure is logged.
  fs_.DeleteRecursivelyWithOp("/rd/t", &dirs, &files, &op);
  EXPECT_EQ(dirs, 1);
  EXPECT_EQ(files, 0);
  EXPECT_EQ(op.status().code(), absl::StatusCode::kPermissionDenied);
  EXPECT_EQ(op.status().message(),
            "Deletion failed, 0 files could not be deleted (permissions) and 1 directories could "
            "not be deleted (notempty or permissions)");
  EXPECT_THAT(log.texts(), Contains("Failed to delete directory /rd/t"));
  EXPECT_EQ(fs_.dirs.count("/rd/t"), 1u);
  EXPECT_EQ(fs_.dirs.count("/rd/t/s"), 0u);
  EXPECT_THAT(fs_.files, IsEmpty());
}

// A driver on which one directory fails to delete yet disappears.
class VanishingFileFactory : public file_testing::FakeFileFactory {
 public:
  // For the one chosen path, the directory is deleted but an error is returned anyway. The walker
  // therefore sees a failure for something that is already gone.
  absl::Status Delete(absl::string_view path, const file::Options& options) override {
    if (path == vanishing) {
      FakeFileFactory::Delete(path, options).IgnoreError();
      return absl::UnavailableError("lost the answer");
    }
    return FakeFileFactory::Delete(path, options);
  }
  // The path that gets this treatment, set by the test before deleting.
  std::string vanishing;
};

TEST(RecursiveDeleteVanishTest, DirectoryGoneAtTheFollowUpStatIsNotCounted) {
  VanishingFileFactory fs;
  fs.dirs.insert("/rv");
  AddTree(&fs, "/rv/t");
  fs.vanishing = "/rv/t/s";
  // `fs` lives on the stack here, so it is unregistered right after the call, before the checks
  // run.
  ASSERT_TRUE(FileFactory::RegisterFactoryPrefixWithoutDeleteOnFail(&fs, "/rv/"));
  file::Operation op;
  int dirs = -1, files = -1;
  fs.DeleteRecursivelyWithOp("/rv/t", &dirs, &files, &op);
  FileFactory::UnRegisterFactoryPrefix("/rv/");
  // The expected result: the failed-but-gone directory is not counted, and the status stays OK.
  EXPECT_EQ(dirs, 0);
  EXPECT_EQ(files, 0);
  EXPECT_TRUE(op.status().ok());
  EXPECT_EQ(fs.dirs, std::set<std::string>{"/rv"});
}

TEST_F(RecursiveDeleteTest, GenericWalkDeletesTheTree) {
  AddTree(&fs_, "/rd/t");
  int dirs = -1, files = -1;
  // The generic call is given only a path and reaches `fs_` through the "/rd/" prefix.
  EXPECT_TRUE(file::RecursivelyDelete("/rd/t", &dirs, &files, file::Defaults()).ok());
  EXPECT_EQ(dirs, 0);
  EXPECT_EQ(files, 0);
  EXPECT_THAT(fs_.files, IsEmpty());
  EXPECT_EQ(fs_.dirs, std::set<std::string>{"/rd"});
}

TEST_F(RecursiveDeleteTest, GenericWalkCountsWhatStays) {
  AddTree(&fs_, "/rd/t");
  // One file deep in the tree cannot be deleted.
  fs_.undeletable.insert("/rd/t/s/b");
  int dirs = -1, files = -1;
  const absl::Status status =
      file::RecursivelyDeleteSlow(&fs_, "/rd/t", &dirs, &files, file::Defaults());
  EXPECT_EQ(status.code(), absl::StatusCode::kPermissionDenied);
  // The expected counts: the one stuck file, plus both of its ancestors, which are left non-empty.
  // The sibling "/rd/t/a" is still removed, so the walk goes on after a failure.
  EXPECT_EQ(files, 1);
  EXPECT_EQ(dirs, 2);  // /rd/t/s and /rd/t are not empty
  EXPECT_EQ(fs_.files.count("/rd/t/a"), 0u);
}

TEST_F(RecursiveDeleteTest, RoutingFailureIsReturned) {
  // The test expects a path outside every prefix this file registers to come back as an error.
  EXPECT_FALSE(file::RecursivelyDelete("/quob/x", file::Defaults()).ok());
}

// A driver that deletes trees itself and reports what stayed through the payload.
class SelfDeletingFileFactory : public file_testing::FakeFileFactory {
 public:
  absl::Status Delete(absl::string_view path, const file::Options& options) override {
    // Only recursive deletes are intercepted; single deletes go to the fake.
    if (!options.delete_().recursive()) return FakeFileFactory::Delete(path, options);
    // The counts travel as a `DeleteRecursed` extension of a `MessageSet`, attached to a POSIX
    // `EACCES` status.
    proto2::bridge::MessageSet details;
    file::DeleteRecursed* report =
        details.MutableExtension(file::DeleteRecursed::message_set_extension);
    report->set_dirs_not_deleted(2);
    report->set_files_not_deleted(3);
    return util::MakeStatus(util::PosixErrorSpace(), EACCES, "partly deleted", &details);
  }
};

TEST(RecursiveDeletePayloadTest, DriverReportIsTakenAndTheTreeNotWalked) {
  SelfDeletingFileFactory fs;
  AddTree(&fs, "/self/t");
  int dirs = -1, files = -1;
  const absl::Status status =
      file::RecursivelyDeleteWithFactory(&fs, "/self/t", &dirs, &files, file::Defaults());
  // The counters come from the payload (2 and 3), not from walking the tree.
  EXPECT_EQ(dirs, 2);
  EXPECT_EQ(files, 3);
  EXPECT_EQ(status.message(), "partly deleted");
  EXPECT_TRUE(util::HasErrorCode(status, util::PosixErrorSpace(), EACCES));
  // The returned status keeps the code and message but no longer carries the `DeleteRecursed`
  // payload.
  EXPECT_FALSE(util::HasPayloadWithType<file::DeleteRecursed>(
      status, file::DeleteRecursed::message_set_extension));
  // All 3 files from `AddTree` remain, because the fake's recursive delete never touched them.
  EXPECT_EQ(fs.files.size(), 3u);  // never walked
}

TEST_F(RecursiveDeleteTest, DeleteMatching) {
  // This assignment replaces the whole `files` map.
  fs_.files = {{"/rd/m1", "1"}, {"/rd/m2", "2"}, {"/rd/n", "3"}};
  // The glob matches "/rd/m1" and "/rd/m2" but not "/rd/n".
  EXPECT_TRUE(file::DeleteMatching("/rd/m*", file::Defaults()).ok());
  EXPECT_EQ(fs_.files.size(), 1u);
  EXPECT_EQ(fs_.files.count("/rd/n"), 1u);
}

// Serves "/vessick/..." paths, registered once for the process.
file_testing::FakeFileFactory* VessickFake() {
  // A function-local static is initialised once, so the factory is created and registered a single
  // time for the whole process. It is never freed and stays registered across tests.
  static file_testing::FakeFileFactory* fs = [] {
    auto* created = new file_testing::FakeFileFactory;
    // Registered under `FileFactory::vessick_file` rather than under a path prefix.
    FileFactory::RegisterFactory(created, FileFactory::vessick_file);
    return created;
  }();
  return fs;
}

TEST(RecursiveDeleteLevelWiseTest, ThreeLevelsAreCountedAndLoggedAtVerbosityOne) {
  file_testing::FakeFileFactory* fs = VessickFake();
  // Three nested directories with one file each. Assigning `dirs` and `files` clears whatever an
  // earlier test left in this shared fake.
  fs->dirs = {"/vessick/c/top", "/vessick/c/top/l1", "/vessick/c/top/l1/l2"};
  fs->files = {{"/vessick/c/top/f0", "0"},
               {"/vessick/c/top/l1/f1", "1"},
               {"/vessick/c/top/l1/l2/f2", "2"}};
  {
    // `SetGlobalVLogLevel` returns the previous level. It is restored right after the call so that
    // later logging is unaffected.
    const int saved = absl::SetGlobalVLogLevel(1);
    testing_util::ScopedLogCollector log;
    file::Operation op;
    int dirs = -1, files = -1;
    fs->DeleteRecursivelyWithOp("/vessick/c/top", &dirs, &files, &op);
    absl::SetGlobalVLogLevel(saved);
    EXPECT_EQ(dirs, 0);
    EXPECT_EQ(files, 0);
    EXPECT_TRUE(op.status().ok());
    // At verbosity 1 the summary line counts all 3 files and all 3 directories, including the top.
    EXPECT_THAT(log.texts(), Contains(HasSubstr("#files-deleted=3 #dirs-deleted=3 ")));
  }
  EXPECT_THAT(fs->dirs, IsEmpty());
  EXPECT_THAT(fs->files, IsEmpty());

  // An empty directory, now deleted with the saved verbosity back in place.
  fs->dirs = {"/vessick/c/quiet"};
  testing_util::ScopedLogCollector log;
  int dirs = -1, files = -1;
  fs->DeleteRecursivelyWithOp("/vessick/c/quiet", &dirs, &files, nullptr);
  EXPECT_EQ(dirs, 0);
  EXPECT_EQ(files, 0);
  EXPECT_THAT(fs->dirs, IsEmpty());
  // At that verbosity, no line starting with "Delete recursively" may be logged.
  for (const std::string& text : log.texts()) {
    EXPECT_FALSE(absl::StartsWith(text, "Delete recursively")) << text;
  }
}

}  // namespace
