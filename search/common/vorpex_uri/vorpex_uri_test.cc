/*
 * Tests `Uri::Parse` on hierarchical and opaque URIs, checking each component, the decoded path
 * and segments, and the printed form. It also covers query parameters, the statuses for malformed
 * text, and the static segment and parameter parsers. Equality is exercised as a byte comparison
 * of the escaped text. `ParseOrDie` supplies the URIs and still returns a usable value after a
 * failed parse.
 */
#include "search/common/vorpex_uri/vorpex_uri.h"

#include <map>
#include <string>
#include <vector>

#include "absl/strings/match.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace search_common {
namespace vorpex_uri {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// On failure this records the error and falls back to the parse of "invalid:". That way the test
// goes on comparing instead of dereferencing an error status.
Uri ParseOrDie(absl::string_view text) {
  absl::StatusOr<Uri> uri = Uri::Parse(text);
  EXPECT_TRUE(uri.ok()) << text << ": " << uri.status();
  return uri.ok() ? *uri : *Uri::Parse("invalid:");
}

TEST(UriParseTest, Components) {
  struct Case {
    absl::string_view text;
    bool opaque;
    absl::string_view printed, path, opaque_part, fragment;
    std::vector<std::string> segments;
  };
  // An empty authority is not printed, and a trailing slash yields a final empty segment. "%2F"
  // and "%2f" decode inside one segment and keep their case in print, but Path() shows a bare "/".
  // Text without a leading "/" is opaque, with Path "/" and no segments. In an opaque URI "?"
  // stays in the opaque part and an empty "#" is accepted and dropped from print. A "?" after "#"
  // belongs to the fragment. Raw spaces and non-ASCII bytes are accepted and printed unchanged.
  for (const Case& c : std::vector<Case>{
           {"file:///a/b", false, "file:/a/b", "/a/b", "", "", {"a", "b"}},
           {"file:/a/b", false, "file:/a/b", "/a/b", "", "", {"a", "b"}},
           {"file:/a/", false, "file:/a/", "/a/", "", "", {"a", ""}},
           {"file:/", false, "file:/", "/", "", "", {""}},
           {"file:/a%20b/c", false, "file:/a%20b/c", "/a b/c", "", "", {"a b", "c"}},
           {"file:/a%2Fb", false, "file:/a%2Fb", "/a/b", "", "", {"a/b"}},
           {"file:/a%2fb", false, "file:/a%2fb", "/a/b", "", "", {"a/b"}},
           {"fd:3", true, "fd:3", "/", "3", "", {}},
           {"fd:3#x", true, "fd:3#x", "/", "3", "x", {}},
           {"fd:3#", true, "fd:3", "/", "3", "", {}},
           {"file:", true, "file:", "/", "", "", {}},
           {"mailto:u?s", true, "mailto:u?s", "/", "u?s", "", {}},
           {"a:/p#x?y", false, "a:/p#x?y", "/p", "", "x?y", {"p"}},
           {"a:/p#x%20y", false, "a:/p#x%20y", "/p", "", "x y", {"p"}},
           {"S+1.-x:/a", false, "S+1.-x:/a", "/a", "", "", {"a"}},
           {"file:/a b\xC3\xA9",
            false,
            "file:/a b\xC3\xA9",
            "/a b\xC3\xA9",
            "",
            "",
            {"a b\xC3\xA9"}},
       }) {
    Uri uri = ParseOrDie(c.text);
    EXPECT_EQ(uri.IsOpaque(), c.opaque) << c.text;
    EXPECT_EQ(uri.ToString(), c.printed) << c.text;
    EXPECT_EQ(uri.Path(), c.path) << c.text;
    EXPECT_EQ(uri.opaque_part(), c.opaque_part) << c.text;
    EXPECT_EQ(uri.fragment(), c.fragment) << c.text;
    EXPECT_EQ(uri.path_segments(), c.segments) << c.text;
  }
}

TEST(UriParseTest, EmptyAuthorityEqualsNoAuthority) {
  EXPECT_EQ(ParseOrDie("file:///a/b"), ParseOrDie("file:/a/b"));
  // The escaped authority prints exactly as given, while authority() returns the decoded text.
  Uri with_host = ParseOrDie("file://h%2D1/a?k=v#f");
  EXPECT_EQ(with_host.authority(), "h-1");
  EXPECT_EQ(with_host.encoded_authority(), "h%2D1");
  EXPECT_EQ(with_host.ToString(), "file://h%2D1/a?k=v#f");
}

// A path that begins with "//" keeps its empty authority in print: "file://a" would name the
// host "a" instead.
TEST(UriParseTest, PathStartingWithTwoSlashesPrintsBack) {
  for (const char* text : {"file:////a", "file://///)/b//c", "s:////"}) {
    const Uri uri = ParseOrDie(text);
    EXPECT_EQ(uri.authority(), "") << text;
    EXPECT_EQ(uri.ToString(), text);
    EXPECT_EQ(ParseOrDie(uri.ToString()), uri) << text;
  }
  // Only the first "//" is taken as the empty authority, so the remaining slashes form the path
  // "//a".
  EXPECT_EQ(ParseOrDie("file:////a").Path(), "//a");
}

TEST(UriParseTest, Errors) {
  struct Case {
    absl::string_view text;
    absl::StatusCode code;
    absl::string_view message;  // a prefix for the decoding errors
  };
  const auto kInvalid = absl::StatusCode::kInvalidArgument;
  // These cases show that a missing colon is reported as an invalid scheme, an authority with no
  // path after it is rejected, and so is an empty query or fragment. Each query pair needs exactly
  // one "=". Malformed escapes are Internal errors wherever they sit, including the fragment and
  // the opaque part.
  for (const Case& c : std::vector<Case>{
           {"", kInvalid, "Empty URI"},
           {":x", kInvalid, "Invalid URI (invalid scheme)"},
           {"abc", kInvalid, "Invalid URI (invalid scheme)"},
           {"1a:/x", kInvalid, "Invalid scheme"},
           {"a_b:/x", kInvalid, "Invalid scheme"},
           {"file://host", kInvalid, "Invalid URI (missing absolute path)"},
           {"file://", kInvalid, "Invalid URI (missing absolute path)"},
           {"a:/p?", kInvalid, "Invalid URI (empty query)"},
           {"a:/p#", kInvalid, "Invalid URI (empty fragment)"},
           {"a:/p?#", kInvalid, "Invalid URI (empty query)"},
           {"a:/p?x", kInvalid, "Invalid name,value string."},
           {"a:/p?x=1=2", kInvalid, "Invalid name,value string."},
           {"a:/%4", absl::StatusCode::kInternal,
            "Expected two hexadecimal characters after percent sign: "},
           {"a:/%zz", absl::StatusCode::kInternal,
            "Invalid hexadecimal digits after percent sign: "},
           {"a:/p#%", absl::StatusCode::kInternal,
            "Expected two hexadecimal characters after percent sign: "},
           {"fd:%g1", absl::StatusCode::kInternal,
            "Invalid hexadecimal digits after percent sign: "},
       }) {
    absl::StatusOr<Uri> uri = Uri::Parse(c.text);
    ASSERT_FALSE(uri.ok()) << c.text;
    EXPECT_EQ(uri.status().code(), c.code) << c.text << ": " << uri.status();
    EXPECT_TRUE(absl::StartsWith(uri.status().message(), c.message))
        << c.text << ": " << uri.status();
  }
}

TEST(UriParseTest, QueryParams) {
  // The later x=3 replaces x=1, and the empty pair between "&&" is skipped.
  Uri uri = ParseOrDie("a:/p?x=1&&y=2&x=3");
  EXPECT_THAT(uri.query_params(), ElementsAre(Pair("x", "3"), Pair("y", "2")));
  EXPECT_EQ(uri.GetQueryParam("x"), "3");
  EXPECT_EQ(uri.GetQueryParam("z"), absl::nullopt);

  // A pair may have an empty name. Escaped "=" and "&" are decoded only after the query is split,
  // so they stay inside the name and value. "+" is not turned into a space.
  EXPECT_THAT(ParseOrDie("a:/p?=v").query_params(), ElementsAre(Pair("", "v")));
  EXPECT_THAT(ParseOrDie("a:/p?k%3D=a%26b").query_params(), ElementsAre(Pair("k=", "a&b")));
  EXPECT_THAT(ParseOrDie("a:/p?k=a+b").query_params(), ElementsAre(Pair("k", "a+b")));
  EXPECT_THAT(ParseOrDie("a:/p").query_params(), IsEmpty());
}

TEST(UriParseTest, StaticHelpers) {
  // Empty text has no segments, while "/" has one empty segment. "//" gives an empty segment in
  // the middle, and a trailing %2F decodes into the segment's text.
  EXPECT_THAT(*Uri::ParsePathSegments(""), IsEmpty());
  EXPECT_THAT(*Uri::ParsePathSegments("/"), ElementsAre(""));
  EXPECT_THAT(*Uri::ParsePathSegments("/a//b%2F"), ElementsAre("a", "", "b/"));
  EXPECT_THAT(*Uri::ParseKeyValueParams(""), IsEmpty());
  EXPECT_FALSE(Uri::ParseKeyValueParams("a=%").ok());
}

// Equality compares escaped text byte for byte, so scheme case differs and %41 is not equal to
// "A".
TEST(UriCompareTest, ComparesEscapedTextByteForByte) {
  EXPECT_NE(ParseOrDie("FILE:/a"), ParseOrDie("file:/a"));
  EXPECT_NE(ParseOrDie("file:/%41"), ParseOrDie("file:/A"));
  EXPECT_NE(ParseOrDie("file:/a#x"), ParseOrDie("file:/a"));
  EXPECT_NE(ParseOrDie("fd:3"), ParseOrDie("fd:4"));
  EXPECT_EQ(ParseOrDie("a:/p?x=1"), ParseOrDie("a:/p?x=1"));
}

TEST(UriCompareTest, PrintTo) {
  // gtest prints a Uri as its ToString form.
  EXPECT_EQ(::testing::PrintToString(ParseOrDie("fd:3#x")), "fd:3#x");
}

}  // namespace
}  // namespace vorpex_uri
}  // namespace search_common
