/*
 * Tests OstrelUriAdapter for package "pkgA" and files directory "/data/files". Each outcome is
 * reduced to one string, either the path or "error: " plus the message, so path cases and refusal
 * cases share one comparison. The cases cover the accepted forms, the order of the builder's
 * checks against the adapter's own, and segments that could lead out of the files directory once
 * decoded.
 */
#include "podvault/file/backends/adapters/ostrel_uri_adapter.h"

#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/podvault/status_matchers.h"

namespace podvault {
namespace backends {
namespace {

using podvault_testing::StatusIs;
using search_common::vorpex_uri::Uri;
using ::testing::StartsWith;

// The path of `uri_text`, or the error's message.
std::string PathOf(const OstrelUriAdapter& adapter, absl::string_view uri_text) {
  absl::StatusOr<Uri> uri = Uri::Parse(uri_text);
  if (!uri.ok()) return "bad test URI: " + uri.status().ToString();
  absl::StatusOr<std::string> path = adapter.ToPosixPath(*uri);
  // The "error: " prefix keeps an error message from ever equalling an expected path.
  if (!path.ok()) return "error: " + std::string(path.status().message());
  return *path;
}

TEST(OstrelUriAdapterTest, Paths) {
  struct Case {
    absl::string_view uri, path;
  };
  // The constructor drops the trailing '/' given here, so joined paths have a single '/' after
  // "files".
  const OstrelUriAdapter adapter("pkgA", "/data/files/");
  // An empty or missing authority is accepted, and a trailing '/' survives as an empty last
  // segment. Only exact "." and ".." are refused, so "...x" and ".hidden" pass. The fragment is
  // not a path segment and is dropped.
  for (const Case& c : std::vector<Case>{
           {"ostrel://pkgA/files/common/shared/m/x.bin", "/data/files/common/shared/m/x.bin"},
           {"ostrel:///files/common/shared/x", "/data/files/common/shared/x"},
           {"ostrel:/files/common/shared", "/data/files/common/shared"},
           {"ostrel://pkgA/files/common/shared/", "/data/files/common/shared/"},
           {"ostrel://pkgA/files/mod/acct/a%20b/...x/.hidden", "/data/files/mod/acct/a b/...x/.hidden"},
           {"ostrel://pkgA/files/common/shared/x#transform=gz", "/data/files/common/shared/x"},
       }) {
    EXPECT_EQ(PathOf(adapter, c.uri), c.path) << "uri: " << c.uri;
  }
}

TEST(OstrelUriAdapterTest, CheckErrorsComeFirst) {
  struct Case {
    absl::string_view uri, message;
  };
  const OstrelUriAdapter adapter("pkgA", "/data/files");
  // The second case names the wrong package and a reserved module, yet gets the builder's message,
  // which shows the builder's checks run before the package check.
  for (const Case& c : std::vector<Case>{
           {"ostrel://pkgB/files/common/shared/x", "Wrong package. Expected pkgA got pkgB"},
           {"ostrel://pkgB/files/shared/shared/x", "Module name shared is reserved."},
           {"ostrel://pkgA/files/common/common/x", "Account ID common is reserved."},
           {"ostrel://pkgA/cache/common/shared/x", "Expected 'files' location, got cache"},
           {"ostrel://pkgA/files/common", "Path must have 4 or more components."},
           {"file:/files/common/shared/x", "Scheme must be ostrel."},
       }) {
    EXPECT_EQ(PathOf(adapter, c.uri), absl::StrCat("error: ", c.message)) << "uri: " << c.uri;
  }
}

TEST(OstrelUriAdapterTest, SegmentsThatCouldLeaveTheFilesDirectoryAreRefused) {
  const OstrelUriAdapter adapter("pkgA", "/data/files");
  // Each case has a segment after "files" that decodes to "." or "..", or holds '/' or a NUL.
  // "%2E%2E" decodes to "..", "%2F" puts a '/' inside one segment and "%00" adds a NUL. The module
  // segment is checked too, not only the relative part.
  for (absl::string_view uri : {
           "ostrel://pkgA/files/common/shared/../../../x",
           "ostrel://pkgA/files/common/shared/m/..",
           "ostrel://pkgA/files/common/shared/./x",
           "ostrel://pkgA/files/../shared/x",
           "ostrel://pkgA/files/common/../x",
           "ostrel://pkgA/files/common/shared/%2E%2E/x",
           "ostrel://pkgA/files/common/shared/a%2F..%2F..%2Fx",
           "ostrel://pkgA/files/common/shared/x%00.bin",
           "ostrel://pkgA/files/%2Fetc/shared/x",
       }) {
    EXPECT_THAT(PathOf(adapter, uri), StartsWith("error: Invalid path segment '")) << uri;
  }
  // The NUL appears C-escaped in the message.
  absl::StatusOr<std::string> path =
      adapter.ToPosixPath(*Uri::Parse("ostrel://pkgA/files/common/shared/x%00.bin"));
  EXPECT_THAT(path.status(),
              StatusIs(absl::StatusCode::kInvalidArgument, "Invalid path segment 'x\\x00.bin'"));
}

}  // namespace
}  // namespace backends
}  // namespace podvault
