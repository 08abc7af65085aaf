/*
 * Tests the default Backend behaviour that is built from smaller primitives, driven through
 * InMemoryBackend. InMemoryBackend records each primitive call as "<Method> <path>" in calls() and
 * can inject a status for one method and path with FailOn. The recorded calls show how many
 * primitives a default uses and in which order; for example, FilesExist stops at the first missing
 * URI only when no status vector is given. A NullBackend subclass that answers only Stat checks
 * the Unimplemented code and fixed message of the primitives and of the defaults built on
 * FileExists.
 */
#include "podvault/file/backend.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/podvault/in_memory_backend.h"
#include "testing/podvault/status_matchers.h"

namespace podvault {
namespace {

using podvault_testing::InMemoryBackend;
using podvault_testing::StatusIs;
using search_common::vorpex_uri::Uri;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A parse failure is reported with the offending text, so a typo in a test URI shows up as such
// rather than as a backend error.
Uri U(absl::string_view text) {
  absl::StatusOr<Uri> uri = Uri::Parse(text);
  EXPECT_TRUE(uri.ok()) << text;
  return *uri;
}

// Turns URIs into their string forms so gMock matchers can compare results with literal text.
std::vector<std::string> Texts(const std::vector<Uri>& uris) {
  std::vector<std::string> texts;
  for (const Uri& uri : uris) texts.push_back(uri.ToString());
  return texts;
}

TEST(BackendDefaultsTest, IsDirectory) {
  InMemoryBackend backend;
  backend.AddFile("/d/f", "x");
  // AddFile also makes the parent /d exist as a directory, which is why IsDirectory on /d
  // succeeds.
  EXPECT_TRUE(backend.IsDirectory(U("mem:/d")).ok());
  absl::Status file = backend.IsDirectory(U("mem:/d/f"));
  // A file gives FailedPrecondition "Not a directory", which is distinct from the NotFound of a
  // missing path.
  EXPECT_EQ(file.code(), absl::StatusCode::kFailedPrecondition);
  EXPECT_EQ(file.message(), "Not a directory");
  EXPECT_TRUE(absl::IsNotFound(backend.IsDirectory(U("mem:/missing"))));
}

TEST(BackendDefaultsTest, FilesExistStopsEarlyOnlyWithoutStatuses) {
  InMemoryBackend backend;
  backend.AddFile("/present", "");
  const std::vector<Uri> uris = {U("mem:/missing"), U("mem:/present")};

  // With no status vector the scan stops at the first missing URI: the only recorded call is the
  // check of /missing, and /present is never asked.
  EXPECT_FALSE(backend.FilesExist(uris, nullptr));
  EXPECT_THAT(backend.calls(), ElementsAre("FileExists /missing"));

  std::vector<absl::Status> statuses;
  // With a vector, both URIs are checked and one status per URI is stored in input order; the
  // result is still false because one is missing.
  EXPECT_FALSE(backend.FilesExist(uris, &statuses));
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_TRUE(absl::IsNotFound(statuses[0]));
  EXPECT_TRUE(statuses[1].ok());

  // Cleared so that the size check below cannot see the previous call's two entries.
  statuses.clear();
  EXPECT_TRUE(backend.FilesExist({U("mem:/present")}, &statuses));
  EXPECT_EQ(statuses.size(), 1u);
}

class MatchingPathsTest : public ::testing::Test {
 protected:
  // The tree is /data/a.bin and /data/sub/b.bin, so /data/sub is a directory holding one file.
  void SetUp() override {
    backend_.AddFile("/data/a.bin", "a");
    backend_.AddFile("/data/sub/b.bin", "b");
  }
  // Returns the matches under mem:/data as text. On failure it returns the single entry "error",
  // so the element comparison also fails.
  std::vector<std::string> Match(absl::string_view pattern) {
    absl::StatusOr<std::vector<Uri>> found = backend_.GetMatchingPaths(U("mem:/data"), pattern);
    EXPECT_TRUE(found.ok()) << found.status();
    return found.ok() ? Texts(*found) : std::vector<std::string>{"error"};
  }
  InMemoryBackend backend_;
};

TEST_F(MatchingPathsTest, PatternsMatchThePathBelowTheRoot) {
  EXPECT_THAT(Match("/*.bin"), ElementsAre("mem:/data/a.bin"));
  EXPECT_THAT(Match("/*/*.bin"), ElementsAre("mem:/data/sub/b.bin"));
  EXPECT_THAT(Match("*.bin"), IsEmpty());
  EXPECT_THAT(Match("/*"), ElementsAre("mem:/data/a.bin", "mem:/data/sub"));
  EXPECT_THAT(Match("*"), IsEmpty());
}

TEST_F(MatchingPathsTest, ListingFailureFailsTheWholeCall) {
  backend_.FailOn("GetChildren", "/data/sub", absl::PermissionDeniedError("no"));
  absl::StatusOr<std::vector<Uri>> found = backend_.GetMatchingPaths(U("mem:/data"), "/*");
  EXPECT_THAT(found.status(), StatusIs(absl::StatusCode::kPermissionDenied, "no"));
}

TEST_F(MatchingPathsTest, CancelledChildIsSkipped) {
  // A Cancelled answer from the existence check of one child drops only that child; the call still
  // succeeds.
  backend_.FailOn("FileExists", "/data/sub", absl::CancelledError("gone"));
  EXPECT_THAT(Match("/*"), ElementsAre("mem:/data/a.bin"));
}

TEST(RecursivelyCreateDirectoryTest, CreatesMissingDirectoriesTopDown) {
  InMemoryBackend backend;
  backend.AddDirectory("/a");
  // /a already exists, so only /a/b and /a/b/c are created, parent before child.
  ASSERT_TRUE(backend.RecursivelyCreateDirectory(U("mem:/a/b/c")).ok());
  EXPECT_TRUE(backend.Contains("/a/b/c"));
  std::vector<std::string> creations;
  // Only creation calls are kept, since the default also records its FileExists checks.
  for (const std::string& call : backend.calls()) {
    if (call.rfind("CreateDirectory", 0) == 0) creations.push_back(call);
  }
  EXPECT_THAT(creations, ElementsAre("CreateDirectory /a/b", "CreateDirectory /a/b/c"));
}

TEST(RecursivelyCreateDirectoryTest, AcceptsADirectoryMadeMeanwhile) {
  InMemoryBackend backend;
  backend.AddDirectory("/a");
  // The helper makes /a/b appear while the call is under way; the already-made directory is
  // accepted and /a/b/c is still created.
  backend.RaceOnCreate("/a/b");
  EXPECT_TRUE(backend.RecursivelyCreateDirectory(U("mem:/a/b/c")).ok());
  EXPECT_TRUE(backend.Contains("/a/b/c"));
}

TEST(RecursivelyCreateDirectoryTest, Errors) {
  InMemoryBackend backend;
  backend.AddDirectory("/a");
  backend.FailOn("CreateDirectory", "/a/b", absl::PermissionDeniedError("ro"));
  // A failing creation stops the walk and its status is returned, so nothing below /a/b is made.
  EXPECT_THAT(backend.RecursivelyCreateDirectory(U("mem:/a/b/c")),
              StatusIs(absl::StatusCode::kPermissionDenied, "ro"));
  EXPECT_FALSE(backend.Contains("/a/b/c"));

  InMemoryBackend unreadable;
  // An existence check that fails with something other than NotFound is returned as the error
  // rather than treated as a missing directory.
  unreadable.FailOn("FileExists", "/x", absl::PermissionDeniedError("search"));
  EXPECT_THAT(unreadable.RecursivelyCreateDirectory(U("mem:/x/y")),
              StatusIs(absl::StatusCode::kPermissionDenied, "search"));
}

TEST(RecursivelyCreateDirectoryTest, ExistingOrPathlessUriCreatesNothing) {
  InMemoryBackend backend;
  backend.AddDirectory("/a");
  EXPECT_TRUE(backend.RecursivelyCreateDirectory(U("mem:/a")).ok());
  // "mem:x" is opaque and has no path, so nothing is checked or created. The only recorded call is
  // the single check that finds /a.
  EXPECT_TRUE(backend.RecursivelyCreateDirectory(U("mem:x")).ok());
  EXPECT_THAT(backend.calls(), ElementsAre("FileExists /a"));
}

TEST(DeleteRecursivelyTest, SingleFile) {
  InMemoryBackend backend;
  backend.AddFile("/f", "x");
  // The counters start at -1 to show that the call overwrites them; a single file deleted cleanly
  // leaves both at 0.
  int64_t files = -1, dirs = -1;
  EXPECT_TRUE(backend.DeleteRecursively(U("mem:/f"), &files, &dirs).ok());
  EXPECT_FALSE(backend.Contains("/f"));
  EXPECT_EQ(files, 0);
  EXPECT_EQ(dirs, 0);
}

TEST(DeleteRecursivelyTest, DeletesWhatItCanAndCountsTheRest) {
  InMemoryBackend backend;
  backend.AddFile("/t/x", "");
  backend.AddFile("/t/s/y", "");
  backend.AddFile("/t/s/z", "");
  backend.AddDirectory("/t/e");
  // The only failure is deleting /t/s/y. Every other file and the empty /t/e are still removed,
  // and that one status is returned.
  backend.FailOn("DeleteFile", "/t/s/y", absl::PermissionDeniedError("busy"));
  int64_t files = 0, dirs = 0;
  EXPECT_THAT(backend.DeleteRecursively(U("mem:/t"), &files, &dirs),
              StatusIs(absl::StatusCode::kPermissionDenied, "busy"));
  EXPECT_EQ(files, 1);
  EXPECT_EQ(dirs, 2);  // /t/s and /t stay
  EXPECT_FALSE(backend.Contains("/t/x"));
  EXPECT_FALSE(backend.Contains("/t/s/z"));
  EXPECT_FALSE(backend.Contains("/t/e"));
  EXPECT_TRUE(backend.Contains("/t/s/y"));
}

TEST(DeleteRecursivelyTest, MissingUriCountsOneDirectory) {
  InMemoryBackend backend;
  // The counters start at 5 and are reset: a missing URI reports NotFound with no undeleted files
  // and one undeleted directory.
  int64_t files = 5, dirs = 5;
  EXPECT_TRUE(absl::IsNotFound(backend.DeleteRecursively(U("mem:/none"), &files, &dirs)));
  EXPECT_EQ(files, 0);
  EXPECT_EQ(dirs, 1);
}

TEST(DeleteRecursivelyDeathTest, CountersAreRequired) {
  InMemoryBackend backend;
  int64_t count = 0;
  // Both counters are required; a null one ends the process through a check whose message names
  // it.
  EXPECT_DEATH(backend.DeleteRecursively(U("mem:/"), nullptr, &count).IgnoreError(),
               "undeleted_files != nullptr");
  EXPECT_DEATH(backend.DeleteRecursively(U("mem:/"), &count, nullptr).IgnoreError(),
               "undeleted_dirs != nullptr");
}

// Answers Stat itself, so the Unimplemented results below can only come from the other defaults.
class StatOnlyBackend : public NullBackend {
 public:
  absl::StatusOr<FileStatistics> Stat(const Uri&) const override { return FileStatistics(); }
};

TEST(NullBackendTest, AnswersUnimplemented) {
  StatOnlyBackend backend;
  const Uri uri = U("x:/a");
  struct Case {
    absl::Status status;
    absl::string_view message;
  };
  // The message is fixed per method and does not always match the method's name: CreateDirectory
  // and DeleteDirectory report "CreateDir" and "DeleteDir".
  for (const Case& c : std::vector<Case>{
           {backend.OpenForReadOnlyFileDescriptor(uri).status(),
            "OpenForReadOnlyFileDescriptor unimplemented"},
           {backend.FileExists(uri), "FileExists unimplemented"},
           {backend.GetChildren(uri).status(), "GetChildren unimplemented"},
           {backend.DeleteFile(uri), "DeleteFile unimplemented"},
           {backend.CreateDirectory(uri), "CreateDir unimplemented"},
           {backend.DeleteDirectory(uri), "DeleteDir unimplemented"},
           {backend.RenameFile(uri, uri), "RenameFile unimplemented"},
           {backend.OpenForRead(uri).status(), "OpenForRead unimplemented"},
           // The default asks FileExists before Stat.
           {backend.IsDirectory(uri), "FileExists unimplemented"},
           {backend.RecursivelyCreateDirectory(uri), "FileExists unimplemented"},
       }) {
    EXPECT_EQ(c.status.code(), absl::StatusCode::kUnimplemented) << c.message;
    EXPECT_EQ(c.status.message(), c.message);
  }
}

}  // namespace
}  // namespace podvault
