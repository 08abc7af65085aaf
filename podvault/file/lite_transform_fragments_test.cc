/*
 * Checks that transform names come from the fragment of any scheme, that a missing or different
 * prefix yields no names, and that every empty '+' piece is rejected.
 */
#include "podvault/file/lite_transform_fragments.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace podvault {
namespace {

using search_common::vorpex_uri::Uri;

// "-x" yields one empty name rather than an error. "transfor" lacks the full prefix, so it yields
// nothing.
TEST(ParseTransformNamesTest, Names) {
  struct Case {
    absl::string_view uri;
    std::vector<std::string> names;
  };
  for (const Case& c : std::vector<Case>{
           {"file:/a#transform=gz(level=9)+check", {"gz", "check"}},
           {"file:/a#transform=zip", {"zip"}},
           {"file:/a#transform=a_1+B2(x)", {"a_1", "B2"}},
           {"file:/a#transform=-x", {""}},
           {"file:/a#other=1", {}},
           {"file:/a#transfor", {}},
           {"file:/a", {}},
           {"fd:3#transform=gz", {"gz"}},
       }) {
    absl::StatusOr<Uri> uri = Uri::Parse(c.uri);
    ASSERT_TRUE(uri.ok()) << c.uri;
    absl::StatusOr<std::vector<std::string>> names = ParseTransformNames(*uri);
    ASSERT_TRUE(names.ok()) << c.uri << ": " << names.status();
    EXPECT_EQ(*names, c.names) << c.uri;
  }
}

// All four inputs reach an empty piece: the whole spec list, the middle of "a++b", or either end.
TEST(ParseTransformNamesTest, EmptySpecIsInvalid) {
  for (absl::string_view text : {"file:/a#transform=", "file:/a#transform=a++b",
                                 "file:/a#transform=a+", "file:/a#transform=+a"}) {
    absl::StatusOr<Uri> uri = Uri::Parse(text);
    ASSERT_TRUE(uri.ok()) << text;
    absl::StatusOr<std::vector<std::string>> names = ParseTransformNames(*uri);
    EXPECT_EQ(names.status().code(), absl::StatusCode::kInvalidArgument) << text;
    EXPECT_EQ(names.status().message(), "Invalid fragment spec") << text;
  }
}

TEST(JoinTransformSpecsTest, Table) {
  EXPECT_EQ(JoinTransformSpecs({}), "");
  EXPECT_EQ(JoinTransformSpecs({"a", "b(x=1)"}), "transform=a+b(x=1)");
}

}  // namespace
}  // namespace podvault
