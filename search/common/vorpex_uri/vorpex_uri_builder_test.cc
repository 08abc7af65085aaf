/*
 * Tests `UriBuilder`, which starts either empty or from a parsed `Uri`, is changed through chained
 * setters that return the builder, and yields a `StatusOr<Uri>` from `Build`. The cases cover path
 * segments, query parameters, authority and fragment, checking the printed text, the component
 * escaping and the statuses `Build` returns for a bad scheme, escape or query. Two helpers keep
 * the cases short: `ParseOrDie` supplies starting URIs and `BuildText` folds a build result into
 * one comparable string.
 */
#include "search/common/vorpex_uri/vorpex_uri_builder.h"

#include <string>
#include <vector>

#include "absl/strings/match.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace search_common {
namespace vorpex_uri {
namespace {

using ::testing::ElementsAre;

// Parses a starting URI and records a test failure, with the text and status, when parsing fails.
Uri ParseOrDie(absl::string_view text) {
  absl::StatusOr<Uri> uri = Uri::Parse(text);
  EXPECT_TRUE(uri.ok()) << text << ": " << uri.status();
  return *uri;
}

// Folds success and failure into one string so a single EXPECT_EQ covers both. A failed build
// comes back as "error: " plus the status, which never equals an expected URI.
std::string BuildText(UriBuilder& builder) {
  absl::StatusOr<Uri> uri = builder.Build();
  if (!uri.ok()) return "error: " + uri.status().ToString();
  return uri->ToString();
}

// A parsed "/a/b/" ends in an empty segment. AddPathSegment takes that empty slot rather than
// leaving "b//c", so both starting points give the same result.
TEST(UriBuilderTest, AddPathSegmentReplacesTrailingEmptySegment) {
  UriBuilder from_slash(ParseOrDie("file:/a/b/"));
  EXPECT_EQ(BuildText(from_slash.AddPathSegment("c")), "file:/a/b/c");
  UriBuilder from_plain(ParseOrDie("file:/a/b"));
  EXPECT_EQ(BuildText(from_plain.AddPathSegment("c")), "file:/a/b/c");
}

TEST(UriBuilderTest, Segments) {
  struct Case {
    std::vector<std::string> segments;
    absl::string_view want;
  };
  // An empty segment in the middle is dropped ("a", "", "b" prints "/a/b"). A trailing empty
  // segment prints as a final slash, and a lone empty segment prints as "/". Space and "/" are
  // escaped inside a segment, and ".." stays literal rather than being resolved.
  for (const Case& c : std::vector<Case>{
           {{"a", "", "b"}, "x:/a/b"},
           {{"a", ""}, "x:/a/"},
           {{""}, "x:/"},
           {{"x y/z"}, "x:/x%20y%2Fz"},
           {{".."}, "x:/.."},
       }) {
    UriBuilder builder;
    builder.set_scheme("x").AddPathSegments(c.segments);
    EXPECT_EQ(BuildText(builder), c.want);
  }
}

// The slash is escaped as %2F, so it stays data: path_segments decodes the path back into one
// segment, not two.
TEST(UriBuilderTest, SlashInSegmentStaysInsideTheSegment) {
  UriBuilder builder;
  absl::StatusOr<Uri> uri = builder.set_scheme("file").AddPathSegment("x y/z").Build();
  ASSERT_TRUE(uri.ok());
  EXPECT_EQ(uri->encoded_path(), "/x%20y%2Fz");
  EXPECT_THAT(uri->path_segments(), ElementsAre("x y/z"));
}

// Removing the last segment of "/a/b" leaves "/a". On a builder with no segments, both
// RemoveLastPathSegment and AppendToLastPathSegment leave the path empty, printing just "file:".
// Appended text is escaped along with the segment, so the space becomes %20.
TEST(UriBuilderTest, RemoveAndAppendToLastSegment) {
  UriBuilder builder(ParseOrDie("file:/a/b"));
  EXPECT_EQ(BuildText(builder.RemoveLastPathSegment()), "file:/a");
  UriBuilder empty;
  EXPECT_EQ(BuildText(empty.set_scheme("file").RemoveLastPathSegment()), "file:");
  UriBuilder append(ParseOrDie("file:/a/b"));
  EXPECT_EQ(BuildText(append.AppendToLastPathSegment(".tmp x")), "file:/a/b.tmp%20x");
  UriBuilder append_none;
  EXPECT_EQ(BuildText(append_none.set_scheme("file").AppendToLastPathSegment("x")), "file:");
}

// The parsed "z" parameter is removed, and the rest print ordered by name, "b" before "k.1". In
// the query "." is escaped as %2E. EncodeKeyValueParams escapes the space but leaves "/" alone,
// and turns an empty list into an empty string.
TEST(UriBuilderTest, QueryParamsAreEscapedAndSorted) {
  UriBuilder builder(ParseOrDie("a:/p?z=1"));
  builder.SetQueryParam("k.1", "a b").SetQueryParam("b", "2").RemoveQueryParam("z");
  EXPECT_EQ(BuildText(builder), "a:/p?b=2&k%2E1=a%20b");
  EXPECT_EQ(UriBuilder::EncodeKeyValueParams({{"a b", "c/d"}, {"x", "1"}}), "a%20b=c/d&x=1");
  EXPECT_EQ(UriBuilder::EncodeKeyValueParams({}), "");
}

// The authority prints after "//" with "-" and ":" escaped, and authority() decodes it back. In
// the fragment "#" becomes %23 so it cannot end the fragment early.
TEST(UriBuilderTest, AuthorityAndFragment) {
  UriBuilder builder;
  absl::StatusOr<Uri> uri = builder.set_scheme("s")
                                .SetAuthority("h-1:80")
                                .set_encoded_path("/p")
                                .SetFragment("a b#")
                                .Build();
  ASSERT_TRUE(uri.ok()) << uri.status();
  EXPECT_EQ(uri->encoded_authority(), "h%2D1%3A80");
  EXPECT_EQ(uri->authority(), "h-1:80");
  EXPECT_EQ(uri->ToString(), "s://h%2D1%3A80/p#a%20b%23");
  EXPECT_EQ(uri->fragment(), "a b#");
}

// The opaque part "3" is not carried into the builder. Only the scheme and fragment survive, so
// "fd:3#x" builds as "fd:#x".
TEST(UriBuilderTest, OpaquePartIsNotCarried) {
  UriBuilder builder(ParseOrDie("fd:3#x"));
  EXPECT_EQ(BuildText(builder), "fd:#x");
}

// Build rejects an empty scheme, one starting with a digit, and one containing a space, each as
// InvalidArgument. A bad escape in the encoded path is reported as Internal. Messages are compared
// by prefix because the decoding message ends with the offending text.
TEST(UriBuilderTest, BuildErrors) {
  struct Case {
    absl::string_view scheme, encoded_path;
    absl::StatusCode code;
    absl::string_view message;
  };
  for (const Case& c : std::vector<Case>{
           {"", "/a", absl::StatusCode::kInvalidArgument, "Empty scheme"},
           {"9p", "/a", absl::StatusCode::kInvalidArgument, "Invalid scheme"},
           {"a b", "/a", absl::StatusCode::kInvalidArgument, "Invalid scheme"},
           {"x", "/%g0", absl::StatusCode::kInternal,
            "Invalid hexadecimal digits after percent sign: "},
       }) {
    UriBuilder builder;
    absl::StatusOr<Uri> uri = builder.set_scheme(c.scheme).set_encoded_path(c.encoded_path).Build();
    ASSERT_FALSE(uri.ok()) << c.scheme;
    EXPECT_EQ(uri.status().code(), c.code);
    EXPECT_TRUE(absl::StartsWith(uri.status().message(), c.message)) << uri.status();
  }
  UriBuilder bad_query;
  // An encoded query pair without "=" fails with this exact message.
  absl::StatusOr<Uri> uri = bad_query.set_scheme("x").set_encoded_query("k").Build();
  EXPECT_EQ(uri.status().message(), "Invalid name,value string.");
}

// Build leaves the builder's state unchanged, so a second call yields an equal URI.
TEST(UriBuilderTest, BuildTwiceGivesEqualUris) {
  UriBuilder builder(ParseOrDie("file:/a"));
  builder.AddPathSegment("b c").SetQueryParam("k", "v");
  absl::StatusOr<Uri> first = builder.Build();
  absl::StatusOr<Uri> second = builder.Build();
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(first->ToString(), "file:/a/b%20c?k=v");
}

}  // namespace
}  // namespace vorpex_uri
}  // namespace search_common
