/*
 * Checks how FileUri and FileUriBuilder turn paths into URIs: collapsing slashes, escaping,
 * leaving dot segments uncleaned, keeping an error, writing transform fragments, removing
 * segments, and parsing text as either a path or a URI.
 */
#include "podvault/file/backends/file_uri_builder.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/podvault/status_matchers.h"

namespace podvault {
namespace backends {
namespace {

using podvault_testing::StatusIs;
using search_common::vorpex_uri::Uri;

// Renders a result as its URI text or as an "error: " line, so one EXPECT_EQ can check either
// outcome.
std::string Text(const absl::StatusOr<Uri>& uri) {
  return uri.ok() ? uri->ToString() : "error: " + uri.status().ToString();
}

TEST(FileUriTest, FromPosixPath) {
  struct Case {
    absl::string_view path, uri, decoded_path;
  };
  // Each case gives the input path, the encoded URI and what Path() decodes back. "." and ".."
  // survive unchanged, and "" builds the root.
  for (const Case& c : std::vector<Case>{
           {"/a/b", "file:/a/b", "/a/b"},
           {"/", "file:/", "/"},
           {"", "file:/", "/"},
           {"/a//b", "file:/a/b", "/a/b"},
           {"/a/b/", "file:/a/b/", "/a/b/"},
           {"/a/./b", "file:/a/./b", "/a/./b"},
           {"/x y#1", "file:/x%20y%231", "/x y#1"},
           {"/\xC3\xA9%", "file:/%C3%A9%25", "/\xC3\xA9%"},
           {"/a/../../etc", "file:/a/../../etc", "/a/../../etc"},
       }) {
    absl::StatusOr<Uri> uri = FileUri::FromPosixPath(c.path);
    ASSERT_TRUE(uri.ok()) << c.path << ": " << uri.status();
    EXPECT_EQ(uri->ToString(), c.uri) << c.path;
    EXPECT_EQ(uri->Path(), c.decoded_path) << c.path;
  }
}

TEST(FileUriTest, RelativePathIsRefusedByBuild) {
  FileUriBuilder builder;
  builder.FromPosixPath("data/x");
  // The relative path records the error without stopping the chain, and Build reports it.
  EXPECT_THAT(builder.Build().status(),
              StatusIs(absl::StatusCode::kInvalidArgument, "Absolute path required."));
  // A later good call does not clear the error.
  builder.FromPosixPath("/ok");
  EXPECT_THAT(builder.Build().status(),
              StatusIs(absl::StatusCode::kInvalidArgument, "Absolute path required."));
}

TEST(FileUriBuilderTest, FromUri) {
  FileUriBuilder from_fd;
  // "fd:3" parses but has another scheme, so FromUri records the error.
  EXPECT_THAT(from_fd.FromUri(*Uri::Parse("fd:3")).Build().status(),
              StatusIs(absl::StatusCode::kInvalidArgument, "Scheme must be file."));
  FileUriBuilder from_file;
  EXPECT_EQ(Text(from_file.FromUri(*Uri::Parse("file://h/a/b?q=1#f")).Build()), "file:/a/b");
}

TEST(FileUriBuilderTest, SegmentsAndTransforms) {
  FileUriBuilder builder;
  builder.FromPosixPath("/a").WithTransform("zip").WithTransform("enc");
  // The two specs are joined in call order into one fragment.
  EXPECT_EQ(Text(builder.Build()), "file:/a#transform=zip+enc");

  FileUriBuilder segments;
  segments.FromPosixPath("/d/").AddPathSegment("x/y").AddRelativePath("p/q");
  // "x/y", added as one segment, has its slash escaped as %2F, while AddRelativePath splits "p/q"
  // into two segments.
  EXPECT_EQ(Text(segments.Build()), "file:/d/x%2Fy/p/q");

  FileUriBuilder remove;
  remove.FromPosixPath("/a").RemoveLastPathSegment();
  EXPECT_EQ(Text(remove.Build()), "file:/");
  remove.RemoveLastPathSegment();
  // Removing from the lone root segment pops it and adds it back, so the URI stays "file:/".
  EXPECT_EQ(Text(remove.Build()), "file:/");

  FileUriBuilder bad_spec;
  bad_spec.FromPosixPath("/a").WithTransform("x%");
  // The spec "x%" makes Build fail with Internal; the message is not checked.
  EXPECT_THAT(bad_spec.Build().status(), StatusIs(absl::StatusCode::kInternal, ::testing::_));
}

TEST(FileUriTest, ParseUriOrPath) {
  absl::StatusOr<Uri> from_path = FileUri::ParseUriOrPath("/a");
  absl::StatusOr<Uri> from_uri = FileUri::ParseUriOrPath("file:/a");
  ASSERT_TRUE(from_path.ok() && from_uri.ok());
  // "/a" read as a path and "file:/a" read as a URI give equal URIs.
  EXPECT_EQ(*from_path, *from_uri);
  EXPECT_THAT(FileUri::ParseUriOrPath("").status(),
              StatusIs(absl::StatusCode::kInvalidArgument, "Empty URI"));
}

}  // namespace
}  // namespace backends
}  // namespace podvault
