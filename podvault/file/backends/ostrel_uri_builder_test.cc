/*
 * Checks that `OstrelUriBuilder` maps URIs and POSIX paths to the same text. The tests also cover
 * the defaults and the escaping of segments, the exact message of each failure, and how a later
 * successful From call resets the recorded error. The reserved names of modules and accounts are
 * checked on their own. Most checks compare one string, the built URI or "error: " with the
 * message, so a mismatch shows the whole result.
 */
#include "podvault/file/backends/ostrel_uri_builder.h"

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

Uri Parse(absl::string_view text) {
  absl::StatusOr<Uri> uri = Uri::Parse(text);
  EXPECT_TRUE(uri.ok()) << text << ": " << uri.status();
  // The fallback keeps the test running after a failed parse. Its scheme is not ostrel, so any
  // builder fed it records an error instead of passing by accident.
  return uri.ok() ? *uri : Uri::Parse("x:y").value();
}

// The built URI's text, or the error's message.
std::string BuildText(const OstrelUriBuilder& builder) {
  absl::StatusOr<Uri> uri = builder.Build();
  // The prefix keeps an error message from ever equalling an expected URI.
  if (!uri.ok()) return "error: " + std::string(uri.status().message());
  return uri->ToString();
}

TEST(OstrelUriBuilderTest, UriAndPathMapToEachOther) {
  const std::string uri = "ostrel://pkgA/files/common/shared/m/x.bin";
  // Both spellings of the directory must give the same result, showing that one trailing '/' is
  // dropped.
  for (absl::string_view files_directory : {"/data/files", "/data/files/"}) {
    EXPECT_EQ(BuildText(OstrelUriBuilder("pkgA", files_directory)
                            .FromPosixPath("/data/files/common/shared/m/x.bin")),
              uri)
        << files_directory;
    // The builder's own package "other" is replaced by the URI's authority "pkgA", so the round
    // trip keeps the package.
    EXPECT_EQ(BuildText(OstrelUriBuilder("other", files_directory).FromUri(Parse(uri))), uri);
  }
}

TEST(OstrelUriBuilderTest, DefaultsAndPieces) {
  OstrelUriBuilder builder("pkgA", "/data/files");
  // Nothing set: only the default module "common" and account "shared" follow the location.
  EXPECT_EQ(BuildText(builder), "ostrel://pkgA/files/common/shared");
  builder.SetModule("mod").SetAccount("acct").AddRelativePathSegments({"a b", "c/d"});
  // A space is escaped as %20. The '/' inside "c/d" stays in one segment as %2F rather than
  // splitting it.
  EXPECT_EQ(BuildText(builder), "ostrel://pkgA/files/mod/acct/a%20b/c%2Fd");
  builder.RemoveLastRelativePathSegment().WithTransform("gz").WithTransform("check(x=1)");
  // Removing drops "c/d", and the two transforms are joined with '+' in the fragment.
  EXPECT_EQ(BuildText(builder), "ostrel://pkgA/files/mod/acct/a%20b#transform=gz+check(x=1)");
  // Removing from an empty list does nothing, and an empty package gives a URI with no authority,
  // "ostrel:/...".
  EXPECT_EQ(BuildText(OstrelUriBuilder("", "/d").RemoveLastRelativePathSegment()),
            "ostrel:/files/common/shared");
}

TEST(OstrelUriBuilderTest, Failures) {
  struct Case {
    OstrelUriBuilder builder;
    std::string message;
  };
  // A fresh builder for each case, so no case sees another case's recorded error.
  const auto builder = [] { return OstrelUriBuilder("pkgA", "/data/files"); };
  for (const Case& c : std::vector<Case>{
           {builder().SetModule("shared"), "Module name shared is reserved."},
           {builder().SetAccount("common"), "Account ID common is reserved."},
           {builder().SetLocation("cache"), "Expected 'files' location, got cache"},
           {builder().FromUri(Parse("ostrel://pkgA/cache/common/shared/x")),
            "Expected 'files' location, got cache"},
           {builder().FromUri(Parse("ostrel://pkgA/files/virtual/shared/x")),
            "Module name virtual is reserved."},
           {builder().FromUri(Parse("ostrel://pkgA/files/common")),
            "Path must have 4 or more components."},
           {builder().FromUri(Parse("ostrel://pkgA/")), "Path must have 4 or more components."},
           {builder().FromUri(Parse("file:/files/common/shared/x")), "Scheme must be ostrel."},
           {builder().FromUri(Parse("OSTREL://pkgA/files/common/shared/x")),
            "Scheme must be ostrel."},
           {builder().FromPosixPath("/data/files/common/shared"),
            "Missing module, account, or directory."},
           {builder().FromPosixPath("/data/files/"), "Missing module, account, or directory."},
           {builder().FromPosixPath("/data/filesX/a/b/c"),
            "Path must begin with internal files path."},
           {builder().FromPosixPath("/data/files"), "Path must begin with internal files path."},
           {builder().FromPosixPath("/other/common/shared/x"),
            "Path must begin with internal files path."},
       }) {
    EXPECT_THAT(c.builder.Build().status(),
                StatusIs(absl::StatusCode::kInvalidArgument, c.message));
  }
}

TEST(OstrelUriBuilderTest, ThreeSegmentsAreEnoughForAUri) {
  // Exactly the three fixed segments with no relative path are accepted by `FromUri`, unlike
  // `FromPosixPath`.
  EXPECT_EQ(BuildText(OstrelUriBuilder("pkgA", "/d").FromUri(
                Parse("ostrel://pkgA/files/common/shared"))),
            "ostrel://pkgA/files/common/shared");
}

TEST(OstrelUriBuilderTest, SuccessfulCallClearsAnEarlierFailure) {
  OstrelUriBuilder builder("pkgA", "/data/files");
  // Each later From call decides the status alone, success resetting it and failure setting it.
  builder.FromUri(Parse("ostrel://pkgA/files/common"));
  EXPECT_FALSE(builder.Build().ok());
  builder.FromPosixPath("/data/files/common/shared/x");
  EXPECT_EQ(BuildText(builder), "ostrel://pkgA/files/common/shared/x");
  builder.FromPosixPath("/elsewhere/x/y/z");
  EXPECT_FALSE(builder.Build().ok());
  // The empty authority replaces the package "pkgA", so the result has no authority.
  builder.FromUri(Parse("ostrel:///files/m/a/y"));
  EXPECT_EQ(BuildText(builder), "ostrel:/files/m/a/y");
}

TEST(OstrelUriBuilderTest, EmptyFilesDirectoryIsTheRoot) {
  // "" and "/" both become an empty files directory, so any absolute path is below it. A relative
  // path still lacks the leading '/' and is refused.
  EXPECT_EQ(BuildText(OstrelUriBuilder("p", "").FromPosixPath("/m/a/x")), "ostrel://p/files/m/a/x");
  EXPECT_EQ(BuildText(OstrelUriBuilder("p", "/").FromPosixPath("/m/a/x")), "ostrel://p/files/m/a/x");
  EXPECT_EQ(BuildText(OstrelUriBuilder("p", "").FromPosixPath("m/a/x")),
            "error: Path must begin with internal files path.");
}

TEST(OstrelUriBuilderTest, ReservedNames) {
  // These five names are reserved in both sets; the asymmetric pair "shared" and "common" is
  // checked after.
  for (absl::string_view name : {"default", "unused", "special", "reserved", "virtual"}) {
    EXPECT_TRUE(OstrelUriBuilder::IsReservedModule(name)) << name;
    EXPECT_TRUE(OstrelUriBuilder::IsReservedAccount(name)) << name;
  }
  EXPECT_TRUE(OstrelUriBuilder::IsReservedModule("shared"));
  EXPECT_FALSE(OstrelUriBuilder::IsReservedModule("common"));
  EXPECT_TRUE(OstrelUriBuilder::IsReservedAccount("common"));
  EXPECT_FALSE(OstrelUriBuilder::IsReservedAccount("shared"));
  // Matching is case-sensitive.
  EXPECT_FALSE(OstrelUriBuilder::IsReservedModule("Default"));
}

}  // namespace
}  // namespace backends
}  // namespace podvault
