/*
 * Checks ForwardingBackend through AliasBackend, which turns the "alias" scheme into "mem" over an
 * in-memory delegate that logs its calls. The cases cover forwarding with rewritten URIs, mapping
 * a listing back, refusing before the delegate is reached, failing a listing on one unmappable
 * child, and running Backend defaults step by step.
 */
#include "podvault/file/backends/forwarding_backend.h"

#include <string>
#include <vector>

#include "absl/strings/match.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "search/common/vorpex_uri/vorpex_uri_builder.h"
#include "testing/podvault/in_memory_backend.h"
#include "testing/podvault/status_matchers.h"

namespace podvault {
namespace backends {
namespace {

using podvault_testing::InMemoryBackend;
using podvault_testing::StatusIs;
using search_common::vorpex_uri::Uri;
using search_common::vorpex_uri::UriBuilder;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// "alias:" names the files of "mem:"; paths under /forbidden cannot be named, and a delegate
// file called "bad" has no alias.
class AliasBackend : public ForwardingBackend {
 public:
  explicit AliasBackend(const Backend* delegate) : ForwardingBackend(delegate) {}

  absl::StatusOr<Uri> RewriteUri(const Uri& uri) const override {
    // The test is on the decoded path's prefix, so "/forbiddenx" is refused as well.
    if (absl::StartsWith(uri.Path(), "/forbidden")) {
      return absl::PermissionDeniedError("forbidden " + uri.ToString());
    }
    // The path is kept, so alias:/d/f names the delegate's /d/f, as the tests check.
    return UriBuilder(uri).set_scheme("mem").Build();
  }
  absl::StatusOr<Uri> ReverseRewriteUri(const Uri& uri) const override {
    if (absl::EndsWith(uri.Path(), "/bad")) return absl::InternalError("no alias");
    return UriBuilder(uri).set_scheme("alias").Build();
  }
};

class ForwardingBackendTest : public ::testing::Test {
 protected:
  Uri U(absl::string_view text) { return *Uri::Parse(text); }
  InMemoryBackend delegate_;
  // Declared after delegate_, so the delegate it points to is constructed first and destroyed
  // last.
  AliasBackend backend_{&delegate_};
};

TEST_F(ForwardingBackendTest, ForwardsRewrittenUris) {
  delegate_.AddFile("/d/f", "abc");
  EXPECT_TRUE(backend_.FileExists(U("alias:/d/f")).ok());
  EXPECT_EQ(*backend_.GetFileSize(U("alias:/d/f")), 3u);
  absl::StatusOr<std::vector<Uri>> children = backend_.GetChildren(U("alias:/d"));
  ASSERT_TRUE(children.ok());
  // The delegate's child comes back in the alias scheme through ReverseRewriteUri.
  EXPECT_THAT(*children, ElementsAre(U("alias:/d/f")));
  ASSERT_TRUE(backend_.RenameFile(U("alias:/d/f"), U("alias:/d/g")).ok());
  // The rename reaches the delegate with both paths kept.
  EXPECT_EQ(delegate_.Contents("/d/g"), "abc");
}

TEST_F(ForwardingBackendTest, RefusedUriNeverReachesTheDelegate) {
  EXPECT_THAT(backend_.OpenForRead(U("alias:/forbidden/x")).status(),
              StatusIs(absl::StatusCode::kPermissionDenied, "forbidden alias:/forbidden/x"));
  EXPECT_THAT(backend_.RenameFile(U("alias:/forbidden/a"), U("alias:/forbidden/b")),
              StatusIs(absl::StatusCode::kPermissionDenied, "forbidden alias:/forbidden/a"));
  // The empty log shows that neither refusal reached the delegate.
  EXPECT_THAT(delegate_.calls(), IsEmpty());
}

TEST_F(ForwardingBackendTest, ListingWithAChildWithoutAliasFails) {
  delegate_.AddFile("/d/bad", "");
  delegate_.AddFile("/d/good", "");
  EXPECT_THAT(backend_.GetChildren(U("alias:/d")).status(),
              StatusIs(absl::StatusCode::kInternal, "no alias"));
}

TEST_F(ForwardingBackendTest, DefaultsRunOnOwnUrisStepByStep) {
  delegate_.AddDirectory("/a");
  ASSERT_TRUE(backend_.RecursivelyCreateDirectory(U("alias:/a/b/c")).ok());
  EXPECT_TRUE(delegate_.Contains("/a/b/c"));
  // RecursivelyCreateDirectory, a Backend default, probes upward with FileExists until "/a" is
  // found. It then creates each missing level downward, and each step is a separate forwarded
  // call.
  EXPECT_THAT(delegate_.calls(),
              ElementsAre("FileExists /a/b/c", "FileExists /a/b", "FileExists /a",
                          "CreateDirectory /a/b", "CreateDirectory /a/b/c"));
}

}  // namespace
}  // namespace backends
}  // namespace podvault
