/*
 * Checks OstrelBackend against a real temporary directory, whose "files" subdirectory serves as
 * the app's files directory, and an in-memory backend that stands for other packages. The cases
 * cover rewriting both ways and the rewrite errors. They also cover creating missing parents on
 * write, append, directory creation and rename. Dot segments that would leave the files directory
 * must be refused before anything is created, and other packages may be read only through the
 * backend given for them.
 */
#include "podvault/file/backends/ostrel_backend.h"

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/podvault/in_memory_backend.h"
#include "testing/podvault/status_matchers.h"
#include "testing/podvault/temp_directory.h"

namespace podvault {
namespace backends {
namespace {

using podvault_testing::InMemoryBackend;
using podvault_testing::ReadFileOrMissing;
using podvault_testing::StatusIs;
using podvault_testing::TempDirectory;
using podvault_testing::WriteFileOrDie;
using search_common::vorpex_uri::Uri;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

// stat succeeds for anything at the path, whether a file or a directory.
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

Uri Parse(absl::string_view text) {
  absl::StatusOr<Uri> uri = Uri::Parse(text);
  EXPECT_TRUE(uri.ok()) << text << ": " << uri.status();
  // EXPECT_TRUE has already failed the test; "x:y" only gives a value so that the test can go on.
  return uri.ok() ? *uri : Uri::Parse("x:y").value();
}

// The whole contents of a stream, or the error.
std::string ReadAll(absl::StatusOr<std::unique_ptr<InputStream>> stream) {
  if (!stream.ok()) return "error: " + stream.status().ToString();
  std::string contents;
  char scratch[64];
  for (;;) {
    absl::string_view piece;
    // Up to 64 bytes per call land in piece. They are appended before the status is judged, so
    // data that comes with an OutOfRange end is kept.
    absl::Status status = (*stream)->Read(sizeof(scratch), &piece, scratch);
    contents.append(piece.data(), piece.size());
    // Either OutOfRange or an ok read of zero bytes ends the stream, and the gathered bytes are
    // returned.
    if (absl::IsOutOfRange(status) || (status.ok() && piece.empty())) return contents;
    if (!status.ok()) return "error: " + status.ToString();
  }
}

// The app's files directory is "<temp>/files"; nothing may appear beside it.
class OstrelBackendTest : public ::testing::Test {
 protected:
  std::string FilesPath(absl::string_view relative) const {
    // For example, FilesPath("m/a") is dir_.Join("files/m/a").
    return dir_.Join(absl::StrCat("files/", relative));
  }
  absl::Status Write(const OstrelBackend& backend, absl::string_view uri,
                     absl::string_view contents) {
    absl::StatusOr<std::unique_ptr<OutputStream>> out = backend.OpenForWrite(Parse(uri));
    if (!out.ok()) return out.status();
    if (absl::Status status = (*out)->Append(contents); !status.ok()) return status;
    return (*out)->Close();
  }

  TempDirectory dir_;
  // Declared after dir_, whose path it is built from.
  OstrelBackend backend_{"pkgA", dir_.Join("files/")};
};

TEST_F(OstrelBackendTest, RewritesBothWays) {
  const Uri own = Parse("ostrel://pkgA/files/common/shared/m/x.bin");
  absl::StatusOr<Uri> file = backend_.RewriteUri(own);
  ASSERT_TRUE(file.ok()) << file.status();
  EXPECT_EQ(file->scheme(), "file");
  EXPECT_EQ(file->Path(), FilesPath("common/shared/m/x.bin"));
  // The round trip gives back the identical ostrel URI, authority included.
  EXPECT_EQ(backend_.ReverseRewriteUri(*file).value(), own);
  // No authority is the app's own; the transforms are not carried over.
  absl::StatusOr<Uri> anonymous =
      backend_.RewriteUri(Parse("ostrel:///files/common/shared/x#transform=gz"));
  ASSERT_TRUE(anonymous.ok()) << anonymous.status();
  EXPECT_EQ(anonymous->Path(), FilesPath("common/shared/x"));
  // The empty fragment shows that the transforms were dropped.
  EXPECT_EQ(anonymous->fragment(), "");
}

TEST_F(OstrelBackendTest, RewriteFailures) {
  EXPECT_THAT(backend_.RewriteUri(Parse("ostrel://pkgB/files/common/shared/x")).status(),
              StatusIs(absl::StatusCode::kUnavailable,
                       "Operation across authorities is not allowed."));
  EXPECT_THAT(backend_.RewriteUri(Parse("file:/files/common/shared/x")).status(),
              StatusIs(absl::StatusCode::kInvalidArgument, "Scheme must be 'ostrel'"));
  // "shared" as the module segment is refused while the URI is turned into a path.
  EXPECT_THAT(backend_.RewriteUri(Parse("ostrel://pkgA/files/shared/shared/x")).status(),
              StatusIs(absl::StatusCode::kInvalidArgument, "Module name shared is reserved."));
  // A file path outside the files directory has no ostrel URI.
  EXPECT_THAT(backend_.ReverseRewriteUri(Parse("file:/elsewhere/common/shared/x")).status(),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Path must begin with internal files path."));
}

TEST_F(OstrelBackendTest, WriteCreatesMissingDirectoriesThenReadsBack) {
  // None of new/dir exists beforehand; OpenForWrite creates them.
  ASSERT_TRUE(Write(backend_, "ostrel://pkgA/files/common/shared/new/dir/f", "abc").ok());
  EXPECT_EQ(ReadFileOrMissing(FilesPath("common/shared/new/dir/f")), "abc");
  // The empty-authority form names the same file, so the read finds it.
  EXPECT_EQ(ReadAll(backend_.OpenForRead(Parse("ostrel:///files/common/shared/new/dir/f"))),
            "abc");

  // Append also creates the missing "other" directory before opening.
  absl::StatusOr<std::unique_ptr<OutputStream>> append =
      backend_.OpenForAppend(Parse("ostrel://pkgA/files/common/shared/other/g"));
  ASSERT_TRUE(append.ok()) << append.status();
  ASSERT_TRUE((*append)->Append("x").ok());
  ASSERT_TRUE((*append)->Close().ok());
  EXPECT_EQ(ReadFileOrMissing(FilesPath("common/shared/other/g")), "x");

  absl::StatusOr<std::vector<Uri>> children =
      backend_.GetChildren(Parse("ostrel://pkgA/files/common/shared"));
  ASSERT_TRUE(children.ok()) << children.status();
  // The listing of directories is mapped back to pkgA URIs; the order is not fixed, hence the
  // unordered match.
  EXPECT_THAT(*children, UnorderedElementsAre(Parse("ostrel://pkgA/files/common/shared/new"),
                                              Parse("ostrel://pkgA/files/common/shared/other")));
}

TEST_F(OstrelBackendTest, CreateDirectoryAndRenameCreateParentsFirst) {
  // CreateDirectory makes m, m/a and m/a/b before c.
  ASSERT_TRUE(backend_.CreateDirectory(Parse("ostrel://pkgA/files/m/a/b/c")).ok());
  EXPECT_TRUE(Exists(FilesPath("m/a/b/c")));

  ASSERT_TRUE(Write(backend_, "ostrel://pkgA/files/m/a/f", "moved").ok());
  // The target's parents x/y are created before the move.
  ASSERT_TRUE(backend_
                  .RenameFile(Parse("ostrel://pkgA/files/m/a/f"),
                              Parse("ostrel://pkgA/files/m/a/x/y/g"))
                  .ok());
  EXPECT_EQ(ReadFileOrMissing(FilesPath("m/a/x/y/g")), "moved");
  EXPECT_FALSE(Exists(FilesPath("m/a/f")));

  // The trailing '/' names the directory itself, so "dir" is created and not only "t".
  ASSERT_TRUE(backend_.CreateParentDirectories(Parse("ostrel://pkgA/files/m/t/dir/")).ok());
  EXPECT_TRUE(Exists(FilesPath("m/t/dir")));
}

TEST_F(OstrelBackendTest, DotSegmentsReachNothingOutsideTheFilesDirectory) {
  WriteFileOrDie(dir_.Join("secret"), "s");
  // Raw "..", ".." after a new segment, ".." right after "files", and a percent-encoded form that
  // decodes to dots and slashes inside one segment are each expected to fail with "Invalid path
  // segment".
  for (absl::string_view uri : {
           "ostrel://pkgA/files/common/shared/../../../escape/f",
           "ostrel://pkgA/files/common/shared/new/../../../../escape/f",
           "ostrel://pkgA/files/../shared/escape/f",
           "ostrel://pkgA/files/common/shared/%2E%2E%2F%2E%2E%2F%2E%2E%2Fescape/f",
       }) {
    EXPECT_THAT(Write(backend_, uri, "x"),
                StatusIs(absl::StatusCode::kInvalidArgument, StartsWith("Invalid path segment")))
        << uri;
  }
  EXPECT_THAT(backend_.OpenForRead(Parse("ostrel://pkgA/files/common/shared/../../../secret"))
                  .status(),
              StatusIs(absl::StatusCode::kInvalidArgument, StartsWith("Invalid path segment")));
  // Not even the files directory was created, so every refusal came before any directory was made.
  EXPECT_FALSE(Exists(dir_.Join("escape")));
  EXPECT_FALSE(Exists(dir_.Join("files")));
  // A good target gets its parents, but the source is still refused.
  EXPECT_THAT(backend_.RenameFile(Parse("ostrel://pkgA/files/common/shared/../../../secret"),
                                  Parse("ostrel://pkgA/files/common/shared/stolen")),
              StatusIs(absl::StatusCode::kInvalidArgument, StartsWith("Invalid path segment")));
  // The refused rename left no file at the target.
  EXPECT_FALSE(Exists(FilesPath("common/shared/stolen")));
  // The file outside the files directory keeps its contents.
  EXPECT_EQ(ReadFileOrMissing(dir_.Join("secret")), "s");
}

TEST_F(OstrelBackendTest, OtherPackagesAreRefusedUnlessReadThroughTheirBackend) {
  const Uri remote = Parse("ostrel://pkgB/files/common/shared/x");
  const auto unavailable = StatusIs(absl::StatusCode::kUnavailable,
                                    "Operation across authorities is not allowed.");
  // Without a backend for other packages, even reads are refused.
  EXPECT_THAT(backend_.OpenForRead(remote).status(), unavailable);
  EXPECT_THAT(backend_.OpenForWrite(remote).status(), unavailable);
  EXPECT_THAT(backend_.FileExists(remote), unavailable);

  auto other = std::make_unique<InMemoryBackend>();
  // The file sits at the remote URI's path in the other backend.
  other->AddFile("/files/common/shared/x", "theirs");
  const InMemoryBackend* other_view = other.get();
  OstrelBackend with_other("pkgA", dir_.Join("files"), std::move(other));
  EXPECT_EQ(ReadAll(with_other.OpenForRead(remote)), "theirs");
  // The log shows a single OpenForRead of the remote path.
  EXPECT_THAT(other_view->calls(), ElementsAre("OpenForRead /files/common/shared/x"));
  // The other-packages backend serves reads only; writes and size queries still go through the
  // base and are refused.
  EXPECT_THAT(with_other.OpenForWrite(remote).status(), unavailable);
  EXPECT_THAT(with_other.GetFileSize(remote).status(), unavailable);
}

}  // namespace
}  // namespace backends
}  // namespace podvault
