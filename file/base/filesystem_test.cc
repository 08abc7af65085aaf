/*
 * Tests the path-level file-system calls and FileName parsing against three targets: a fake
 * writable driver under "/fake/", the memfile driver, and the local file system. Every test takes
 * the fake through Fake(), which resets its files, directories, failing patterns, recorded
 * create-dir calls and open counter, so tests do not depend on the order they run in. Results are
 * checked by exact status code and message, and the fake's recorded calls show which path reached
 * the driver and how often. Paths under "/quob/" stand for a mount that no driver serves in this
 * program, to exercise routing failures.
 */
#include "file/base/filesystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "absl/log/check.h"
#include "absl/status/status.h"
#include "file/base/file_factory.h"
#include "file/base/file_properties.pb.h"
#include "file/base/options.h"
#include "file/memfile/memfile.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/fake_file_system.h"
#include "util/task/message_set_payload.h"
#include "util/task/status.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// Messages are compared exactly, so any change to the library's wording fails these tests;
// streaming the status shows the whole failure when only the code differs.
void ExpectStatus(const absl::Status& status, absl::StatusCode code, absl::string_view message) {
  EXPECT_EQ(status.code(), code) << status;
  EXPECT_EQ(status.message(), message);
}

// A writable driver under "/fake/", registered once for the whole test program. Each test
// starts it empty.
file_testing::FakeFileFactory& Fake() {
  // The lambda runs once per program, so the prefix is registered a single time while each later
  // call still resets the state below. The factory is never freed, so the registered pointer stays
  // valid for the whole program.
  static file_testing::FakeFileFactory* const fake = [] {
    auto* factory = new file_testing::FakeFileFactory();
    CHECK(FileFactory::RegisterFactoryPrefix(factory, "/fake/"));
    return factory;
  }();
  fake->files.clear();
  // The driver's own top counts as an existing directory, so first-level creations such as
  // "/fake/d" find their parent.
  fake->dirs = {"/fake"};
  fake->failing_patterns.clear();
  fake->create_dir_calls.clear();
  fake->opens = 0;
  return *fake;
}

// ----- Directories -----

TEST(CreateDirTest, EmptyPathAndRootDirectories) {
  // The empty path is reported as the current directory ".".
  ExpectStatus(file::CreateDir("", file::Defaults()), absl::StatusCode::kAlreadyExists,
               "Current directory . already exists");
  ExpectStatus(file::CreateDir("/memfile/", file::Defaults()), absl::StatusCode::kAlreadyExists,
               "Path /memfile/ is a file factory root directory");
  Fake();
  // Without a trailing slash the mount's top is still a root, and the message quotes the path as
  // given.
  ExpectStatus(file::CreateDir("/fake", file::Defaults()), absl::StatusCode::kAlreadyExists,
               "Path /fake is a file factory root directory");
  ExpectStatus(file::CreateDir("/quob/x", file::Defaults()),
               absl::StatusCode::kInvalidArgument, "FileFactory not found for file: /quob/x");
  // Unlike CreateDir, RecursivelyCreateDir treats the empty path and roots as success.
  EXPECT_TRUE(file::RecursivelyCreateDir("", file::Defaults()).ok());
  EXPECT_TRUE(file::RecursivelyCreateDir("/fake/", file::Defaults()).ok());
}

TEST(CreateDirTest, CreatesThroughTheDriverWithThePathAsGiven) {
  file_testing::FakeFileFactory& fake = Fake();
  EXPECT_TRUE(file::CreateDir("/fake/d", file::Defaults()).ok());
  // The driver receives the caller's path unchanged, exactly once.
  EXPECT_THAT(fake.create_dir_calls, ElementsAre("/fake/d"));
  // CreateDir does not create parents, so the driver's not-found failure for the missing "/fake/x"
  // comes back as it is.
  ExpectStatus(file::CreateDir("/fake/x/y", file::Defaults()), absl::StatusCode::kNotFound,
               "/fake/x not found");
}

TEST(RecursivelyCreateDirTest, CreatesMissingParentsThenRetriesOnce) {
  file_testing::FakeFileFactory& fake = Fake();
  fake.dirs.insert("/fake/a");
  // "/fake/a" is never asked for, because creating "/fake/a/b" succeeds on its first try.
  EXPECT_TRUE(file::RecursivelyCreateDir("/fake/a/b/c", file::Defaults()).ok());
  // c is missing its parent; b is created under the existing a, then c once more.
  EXPECT_THAT(fake.create_dir_calls, ElementsAre("/fake/a/b/c", "/fake/a/b", "/fake/a/b/c"));
  EXPECT_TRUE(fake.dirs.count("/fake/a/b/c"));
  // Everything exists now: the existing directory counts as created.
  fake.create_dir_calls.clear();
  // The trailing slash is dropped before the driver sees the path, and the driver's "already
  // exists" becomes success.
  EXPECT_TRUE(file::RecursivelyCreateDir("/fake/a/b/c/", file::Defaults()).ok());
  EXPECT_THAT(fake.create_dir_calls, ElementsAre("/fake/a/b/c"));
}

TEST(RecursivelyCreateDirTest, FileOnTheWayIsNotADirectory) {
  file_testing::FakeFileFactory& fake = Fake();
  fake.files["/fake/a"] = "file";
  // The walk stops at the file, so nothing is created below it.
  ExpectStatus(file::RecursivelyCreateDir("/fake/a/b/c", file::Defaults()),
               absl::StatusCode::kFailedPrecondition, "/fake/a exists, but is not a directory");
  EXPECT_FALSE(fake.dirs.count("/fake/a/b"));
}

// A driver that creates parents itself and says so with a marker on its failure.
class RecursingDriver : public file_testing::FakeFileFactory {
 public:
  // Counts calls, records whether recursive creation was requested, and always fails with
  // canonical code 5, which the test expects back as NOT_FOUND. The failure carries the
  // CreateDirRecursed marker and one unrelated payload.
  absl::Status CreateDir(absl::string_view, const file::Options& options) override {
    ++calls;
    recursive = options.create_dir().recursive();
    proto2::bridge::MessageSet details;
    details.MutableExtension(file::CreateDirRecursed::message_set_extension);
    absl::Status status =
        util::MakeStatus(util::CanonicalErrorSpace(), 5, "no such parent", &details);
    status.SetPayload("type.example/other", absl::Cord("kept"));
    return status;
  }
  int calls = 0;
  bool recursive = false;
};

TEST(RecursivelyCreateDirTest, DriverThatRecursedItselfIsNotAskedAgain) {
  // Registered once per program, so repeated runs of this test do not register the prefix twice.
  static RecursingDriver* const driver = [] {
    auto* d = new RecursingDriver;
    CHECK(FileFactory::RegisterFactoryPrefix(d, "/recursing/"));
    return d;
  }();
  const absl::Status status = file::RecursivelyCreateDir("/recursing/a/b", file::Defaults());
  ExpectStatus(status, absl::StatusCode::kNotFound, "no such parent");
  // The marker means the driver already tried the parents, so the library must not walk up and
  // retry.
  EXPECT_EQ(driver->calls, 1);
  EXPECT_TRUE(driver->recursive);
  // The marker is removed from the returned status, while other payloads survive.
  EXPECT_FALSE(util::HasPayloadWithType<file::CreateDirRecursed>(
      status, file::CreateDirRecursed::message_set_extension));
  EXPECT_EQ(status.GetPayload("type.example/other"), absl::Cord("kept"));
}

TEST(IsDirectoryTest, RootsDirectoriesAndFiles) {
  file_testing::FakeFileFactory& fake = Fake();
  fake.dirs.insert("/fake/d");
  fake.files["/fake/f"] = "x";
  EXPECT_TRUE(file::IsDirectory("/fake/d", file::Defaults()).ok());
  // A root directory is accepted without a stat.
  EXPECT_TRUE(file::IsDirectory("/memfile/", file::Defaults()).ok());
  ExpectStatus(file::IsDirectory("/fake/f", file::Defaults()),
               absl::StatusCode::kFailedPrecondition, "/fake/f exists, but is not a directory");
  // A missing path yields the stat's own failure.
  EXPECT_EQ(file::IsDirectory("/fake/none", file::Defaults()).code(),
            absl::StatusCode::kNotFound);
  int64_t size = 0;
  EXPECT_EQ(file::GetSize("/fake/d", &size, file::Defaults()).code(),
            absl::StatusCode::kFailedPrecondition);
  // A failed GetSize overwrites the caller's value with -1.
  EXPECT_EQ(size, -1);
}

TEST(SnapshotTest, DirectoriesAndMissingDrivers) {
  file_testing::FakeFileFactory& fake = Fake();
  fake.dirs.insert("/fake/d");
  fake.files["/fake/f"] = "x";
  // The directory check comes before the driver's snapshot operation is reached.
  ExpectStatus(file::SnapshotFile("/fake/d", "/fake/s", file::Defaults()),
               absl::StatusCode::kFailedPrecondition, "/fake/d is a directory");
  // The fake has no snapshot support, so a plain file reaches UNIMPLEMENTED.
  ExpectStatus(file::SnapshotFile("/fake/f", "/fake/s", file::Defaults()),
               absl::StatusCode::kUnimplemented,
               "New-style Snapshot() not implemented for /fake/f");
  // The routing status itself, not the file-system calls' not-found text.
  EXPECT_EQ(file::Snapshot("/quob/x", "/quob/y", file::Defaults()).code(),
            absl::StatusCode::kFailedPrecondition);
}

TEST(RenameTest, RoutedByTheSource) {
  file_testing::FakeFileFactory& fake = Fake();
  fake.files["/fake/a"] = "x";
  EXPECT_TRUE(file::Rename("/fake/a", "/fake/b", file::Defaults()).ok());
  EXPECT_THAT(fake.files, ElementsAre(Pair("/fake/b", "x")));
  // Only the source selects the driver, so the failure names "/quob/a".
  ExpectStatus(file::Rename("/quob/a", "/fake/b", file::Defaults()),
               absl::StatusCode::kInvalidArgument, "FileFactory not found for file: /quob/a");
}

// ----- Matching -----

TEST(MatchTest, SortsOnlyTheNewEntries) {
  file_testing::FakeFileFactory& fake = Fake();
  fake.files = {{"/fake/b", ""}, {"/fake/a", ""}, {"/fake/.hidden", ""}};
  // "z" sorts after the new entries but stays first, because only the appended range is sorted.
  std::vector<std::string> out = {"z"};
  // By default the dot file is not matched.
  EXPECT_TRUE(file::Match("/fake/*", &out, file::Defaults()).ok());
  EXPECT_THAT(out, ElementsAre("z", "/fake/a", "/fake/b"));
  absl::StatusOr<std::vector<std::string>> dot =
      file::Match("/fake/*", file::MatchMode(file::MATCH_DOT_FILES));
  ASSERT_TRUE(dot.ok());
  EXPECT_THAT(*dot, ElementsAre("/fake/.hidden", "/fake/a", "/fake/b"));
}

TEST(MatchTest, FailuresAndMissingDrivers) {
  file_testing::FakeFileFactory& fake = Fake();
  // The fake fails any pattern listed here, here with UNKNOWN.
  fake.failing_patterns = {"/fake/*"};
  std::vector<std::string> out;
  EXPECT_EQ(file::Match("/fake/*", &out, file::Defaults()).code(), absl::StatusCode::kUnknown);
  // A routing failure in matching says "pattern", not "file".
  ExpectStatus(file::Match("/quob/*", &out, file::Defaults()),
               absl::StatusCode::kInvalidArgument,
               "FileFactory not found for pattern: /quob/*");
  // Neither failing match appended anything.
  EXPECT_THAT(out, IsEmpty());
}

TEST(MatchTest, MatchAndStatSortsByPath) {
  file_testing::FakeFileFactory& fake = Fake();
  fake.files = {{"/fake/b", "bb"}, {"/fake/a", "a"}};
  std::vector<std::pair<std::string, FileStat>> out;
  out.emplace_back("z", FileStat());
  // "?" matches one character, and each stat's length is the file's byte count: "a" gives 1, "bb"
  // gives 2.
  ASSERT_TRUE(file::MatchAndStat("/fake/?", &out, file::Defaults()).ok());
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].first, "z");
  EXPECT_EQ(out[1].first, "/fake/a");
  EXPECT_EQ(out[1].second.length, 1);
  EXPECT_EQ(out[2].first, "/fake/b");
  EXPECT_EQ(out[2].second.length, 2);
}

TEST(MatchTest, ForEachMatchStopsWhenAsked) {
  file_testing::FakeFileFactory& fake = Fake();
  fake.files = {{"/fake/a", ""}, {"/fake/b", ""}};
  std::vector<std::string> seen;
  const std::function<void(absl::string_view, FileStat*, bool*)> first_only =
      [&seen](absl::string_view name, FileStat*, bool* stop) {
        seen.emplace_back(name);
        *stop = true;
      };
  // The stop flag set in the first callback ends the walk, so "/fake/b" is never reported.
  EXPECT_TRUE(file::ForEachMatch("/fake/*", file::Defaults(), first_only).ok());
  EXPECT_THAT(seen, ElementsAre("/fake/a"));
  // The fake offers no stat-message form.
  const std::function<void(absl::string_view, absl::StatusOr<tech::file::StatProto>, bool*)>
      with_proto = [](absl::string_view, absl::StatusOr<tech::file::StatProto>, bool*) {};
  // The form that passes a stat message is reported as unimplemented by this driver.
  EXPECT_EQ(file::ForEachMatch("/fake/*", file::Defaults(), with_proto).code(),
            absl::StatusCode::kUnimplemented);
}

// ----- Copy -----

file::Options CopyWith(bool overwrite, bool append) {
  // Leaving both flags false selects the default exclusive creation.
  file::Options options;
  options.mutable_copy_options()->set_overwrite(overwrite);
  options.mutable_copy_options()->set_append(append);
  return options;
}

TEST(CopyTest, ExclusiveCopyRefusesAnExistingDestinationWithoutOpeningIt) {
  file_testing::FakeFileFactory& fake = Fake();
  fake.files = {{"/fake/src", "source"}, {"/fake/dst", "old"}};
  ExpectStatus(file::Copy("/fake/src", "/fake/dst", nullptr, file::Defaults()),
               absl::StatusCode::kAlreadyExists, "destination file /fake/dst already exists");
  // The existence check happens before the destination is opened, so only the source counts toward
  // opens.
  EXPECT_EQ(fake.opens, 1);  // the source only
  EXPECT_EQ(fake.files["/fake/dst"], "old");
  EXPECT_TRUE(file::Copy("/fake/src", "/fake/new", nullptr, file::Defaults()).ok());
  EXPECT_EQ(fake.files["/fake/new"], "source");
}

TEST(CopyTest, OverwriteAndAppend) {
  file_testing::FakeFileFactory& fake = Fake();
  fake.files = {{"/fake/src", "0123456789"}, {"/fake/dst", "old"}};
  EXPECT_TRUE(file::Copy("/fake/src", "/fake/dst", nullptr, CopyWith(true, false)).ok());
  EXPECT_EQ(fake.files["/fake/dst"], "0123456789");
  // Appending resumes where the destination ends.
  fake.files["/fake/part"] = "0123";
  // "/fake/part" already holds 4 bytes, so the copy resumes at offset 4 and appends "456789".
  EXPECT_TRUE(file::Copy("/fake/src", "/fake/part", nullptr, CopyWith(false, true)).ok());
  EXPECT_EQ(fake.files["/fake/part"], "0123456789");
  // A destination as long as the source: nothing to copy.
  EXPECT_TRUE(file::Copy("/fake/src", "/fake/part", nullptr, CopyWith(false, true)).ok());
  // The destination already holds all 10 source bytes, so nothing is appended.
  EXPECT_EQ(fake.files["/fake/part"], "0123456789");
}

TEST(CopyTest, MissingSource) {
  Fake();
  // A missing source fails with its NOT_FOUND.
  EXPECT_EQ(file::Copy("/fake/none", "/fake/dst", nullptr, file::Defaults()).code(),
            absl::StatusCode::kNotFound);
  EXPECT_THAT(Fake().files, IsEmpty());
}

// ----- FileName -----

TEST(FileNameTest, CellMounts) {
  const file::FileName name("/vessick/cell/dir/name");
  EXPECT_EQ(name.factory_name, "vessick-file");
  EXPECT_EQ(name.mount, "/vessick/");
  EXPECT_EQ(name.cell, "cell");
  EXPECT_EQ(name.dirname, "/dir");
  EXPECT_EQ(name.basename, "name");
  EXPECT_TRUE(name.is_vessick);
  EXPECT_FALSE(name.is_local);
  EXPECT_FALSE(name.is_root_directory());
  // Only the base name is dropped; the mount, cell and directory are kept.
  EXPECT_EQ(name.strip_basename(), "/vessick/cell/dir");
  // The cell alone, with nothing below it, is the top of the mount.
  EXPECT_TRUE(file::FileName("/vessick/cell/").is_root_directory());
  EXPECT_FALSE(file::FileName("/vessick/cell/dir/").is_root_directory());
}

TEST(FileNameTest, Table) {
  struct Case {
    const char* path;
    const char* mount;
    const char* cell;
    const char* dirname;
    const char* basename;
    bool root;
  };
  // Registering the prefix first lets "/fake/" rows parse as a prefix mount rather than a local
  // path.
  Fake();  // registers the "/fake/" prefix
  // Cell mounts give a dirname with a leading slash ("/d"), while memfile and the prefix driver
  // give one without ("x", "a/b/c"). For "/bwpx/host:9@bwfs/f", the cell is "host" and the port is
  // not part of it.
  for (const Case& c : std::vector<Case>{
           {"/", "", "", "/", "", true},
           {"/x9/b", "", "", "/x9", "b", false},
           {"relative", "", "", "", "relative", false},
           {"/memfile/", "/memfile/", "", "", "", true},
           {"/memfile/x/y", "/memfile/", "", "x", "y", false},
           {"/bwfs/cell@vessick/d/f", "/bwfs/", "cell", "/d", "f", false},
           {"/bwpx/host:9@bwfs/f", "/bwpx/", "host", "/", "f", false},
           {"/bwfs2/cell@x/", "/bwfs2/", "cell", "/", "", true},
           {"/fake/", "/fake/", "", "", "", true},
           {"/fake/a/b/c/", "/fake/", "", "a/b/c", "", false},
       }) {
    const file::FileName name(c.path);
    EXPECT_EQ(name.mount, c.mount) << c.path;
    EXPECT_EQ(name.cell, c.cell) << c.path;
    EXPECT_EQ(name.dirname, c.dirname) << c.path;
    EXPECT_EQ(name.basename, c.basename) << c.path;
    EXPECT_EQ(name.is_root_directory(), c.root) << c.path;
  }
  // The part after "@" selects the driver flags, so this "/bwfs/" path counts as vessick, not
  // bwfs.
  const file::FileName vessick_via_bwfs("/bwfs/cell@vessick/d/f");
  EXPECT_TRUE(vessick_via_bwfs.is_vessick);
  EXPECT_FALSE(vessick_via_bwfs.is_bwfs);
  const file::FileName bwfs_proxy("/bwpx/host:9@bwfs/f");
  EXPECT_TRUE(bwfs_proxy.is_bwfs);
  EXPECT_TRUE(bwfs_proxy.is_brimwell_proxy());
  const file::FileName prefix("/fake/a/b/c/");
  EXPECT_TRUE(prefix.is_prefix_factory);
  EXPECT_FALSE(prefix.is_local);
  // An unrecognised first component leaves the mount empty and the path local.
  EXPECT_TRUE(file::FileName("/x9/b").is_local);
}

TEST(FileNameTest, ZipAndRemotePaths) {
  // The zip wrapper is unwrapped before parsing, so the inner "/quob/" mount is recognised even
  // though no such driver is registered here.
  const file::FileName zip("/zip/quob/cell/d/f");
  EXPECT_TRUE(zip.is_zip);
  EXPECT_TRUE(zip.is_quob());
  EXPECT_EQ(zip.cell, "cell");
  // strip_basename keeps the "/zip/" wrapper in its result.
  EXPECT_EQ(zip.strip_basename(), "/zip/quob/cell/d");
  const file::FileName remote("/remote/host/x/y");
  EXPECT_TRUE(remote.is_remote);
  EXPECT_FALSE(remote.is_local);
  EXPECT_EQ(remote.remote_host, "host");
  // The host is taken out of the path, so the dirname is relative to it.
  EXPECT_EQ(remote.dirname, "/x");
  EXPECT_EQ(remote.strip_basename(), "/remote/host/x");
}

TEST(CreateDirTest, LocalRootIsAFactoryRoot) {
  EXPECT_EQ(file::CreateDir("/", file::Defaults()).message(),
            "Path / is a file factory root directory");
  // Only the code is checked for "./".
  EXPECT_TRUE(absl::IsAlreadyExists(file::CreateDir("./", file::Defaults())));
}

// Creates a/b under a fresh working directory; 0 when both directories were made. Run in a
// child, whose working directory may change.
int CreateRelativeDirectories() {
  // mkdtemp fills in the X's in place, so the string's own buffer is passed. A setup failure
  // returns 2, which keeps it apart from a failed creation (1).
  std::string top = testing::TempDir() + "/create_dir_XXXXXX";
  if (mkdtemp(&top[0]) == nullptr || chdir(top.c_str()) != 0) return 2;
  const absl::Status status = file::RecursivelyCreateDir("a/b", file::Defaults());
  struct stat info;
  const bool made = status.ok() && stat("a/b", &info) == 0 && S_ISDIR(info.st_mode);
  // Removed child first, because rmdir only removes empty directories.
  rmdir("a/b");
  rmdir("a");
  rmdir(top.c_str());
  return made ? 0 : 1;
}

TEST(CreateDirDeathTest, RelativePathsAreCreatedUnderTheWorkingDirectory) {
  // EXPECT_EXIT runs the body in a child process, so the chdir inside it does not change the
  // working directory of later tests.
  EXPECT_EXIT(std::exit(CreateRelativeDirectories()), testing::ExitedWithCode(0), "");
}

}  // namespace
