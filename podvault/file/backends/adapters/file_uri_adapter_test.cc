/*
 * Tests both ToPosixPath overloads through the string one: first the accepted URIs and their
 * paths, then each refusal's code and message.
 */
#include "podvault/file/backends/adapters/file_uri_adapter.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/podvault/status_matchers.h"

namespace podvault {
namespace backends {
namespace {

using podvault_testing::StatusIs;

TEST(FileUriAdapterTest, Paths) {
  struct Case {
    absl::string_view uri, path;
  };
  for (const Case& c : std::vector<Case>{
           {"file:/a/b", "/a/b"},
           {"file:///a/../b", "/a/../b"},
           {"file:/a%20b/", "/a b/"},
           {"file:/", "/"},
       }) {
    // The path comes back decoded but uncleaned: ".." stays, "%20" becomes a space and a trailing
    // '/' is kept.
    absl::StatusOr<std::string> path = FileUriAdapter::ToPosixPath(c.uri);
    ASSERT_TRUE(path.ok()) << c.uri << ": " << path.status();
    EXPECT_EQ(*path, c.path);
  }
}

TEST(FileUriAdapterTest, Refusals) {
  using Code = absl::StatusCode;
  struct Case {
    absl::string_view uri;
    Code code;
    absl::string_view message;
  };
  // The scheme check is exact, so "FILE" is refused. "file:" and "file:abc" are opaque. The empty
  // string fails in Uri::Parse, and its message passes through unchanged.
  for (const Case& c : std::vector<Case>{
           {"FILE:/a", Code::kInvalidArgument, "Scheme must be file: FILE"},
           {"fd:3", Code::kInvalidArgument, "Scheme must be file: fd"},
           {"file://host/a", Code::kInvalidArgument, "Authority must be empty: host"},
           {"file:abc", Code::kInvalidArgument, "Must not be opaque"},
           {"file:", Code::kInvalidArgument, "Must not be opaque"},
           {"", Code::kInvalidArgument, "Empty URI"},
       }) {
    EXPECT_THAT(FileUriAdapter::ToPosixPath(c.uri).status(), StatusIs(c.code, c.message)) << c.uri;
  }
}

}  // namespace
}  // namespace backends
}  // namespace podvault
