/*
 * Table tests of the path helpers. Each row feeds one input to the function under test and names
 * that input in any failure. The URI-text rows check Dirname, Basename and Extension together,
 * including percent-decoding and a text that does not parse as a URI.
 */
#include "podvault/file/path.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace podvault {
namespace io {
namespace {

using search_common::vorpex_uri::Uri;

TEST(CleanPathTest, Table) {
  struct Case {
    absl::string_view in, want;
  };
  // The row built with an explicit length of 9 keeps "/../.." after the NUL byte. Cleaning stops
  // at that byte, so the expected result is "/a" rather than the root.
  for (const Case& c : std::vector<Case>{
           {"", "."},
           {"/", "/"},
           {"//", "/"},
           {"//a//b/", "/a/b"},
           {"a/./b", "a/b"},
           {"./a", "a"},
           {"a/..", "."},
           {"a/../..", ".."},
           {"a/../../b", "../b"},
           {"../../a", "../../a"},
           {"../a/..", ".."},
           {"/..", "/"},
           {"/../a", "/a"},
           {"/a/./../b/.", "/b"},
           {"...", "..."},
           {"a/..b", "a/..b"},
           {".hidden", ".hidden"},
           {"/d/m/../x.bin", "/d/x.bin"},
           {absl::string_view("/a\0/../..", 9), "/a"},
       }) {
    EXPECT_EQ(CleanPath(c.in), c.want) << "in: " << c.in;
  }
}

TEST(IsAbsolutePathTest, Table) {
  EXPECT_FALSE(IsAbsolutePath(""));
  EXPECT_TRUE(IsAbsolutePath("/"));
  // A URI text is not an absolute path, since only a leading '/' counts.
  EXPECT_FALSE(IsAbsolutePath("file:/a"));
  EXPECT_FALSE(IsAbsolutePath("a/b"));
}

TEST(UriTextSplitTest, Table) {
  struct Case {
    absl::string_view in, dirname, basename, extension;
  };
  for (const Case& c : std::vector<Case>{
           {"file:///a/b.tar.gz", "file:///a/", "b.tar.gz", "gz"},
           {"file:/a/b", "file:///a/", "b", ""},
           {"file:///a/.profile", "file:///a/", ".profile", "profile"},
           {"file:///a/README", "file:///a/", "README", ""},
           {"file://h%2D1/a%20b/c", "file://h-1/a b/", "c", ""},
           {"file:/a/", "file:///a/", "", ""},
           {"not a uri", "not a uri", "", ""},
       }) {
    EXPECT_EQ(Dirname(c.in), c.dirname) << "in: " << c.in;
    EXPECT_EQ(Basename(c.in), c.basename) << "in: " << c.in;
    EXPECT_EQ(Extension(c.in), c.extension) << "in: " << c.in;
  }
}

TEST(UriJoinPathTest, AppendsEachPieceAsASegment) {
  Uri root = *Uri::Parse("file:");
  // The leading '/' yields an empty first piece, so the joined path starts with '/'. The space
  // comes back percent-encoded from ToString.
  EXPECT_EQ(UriJoinPath(root, "/usr/bin/x y").ToString(), "file:/usr/bin/x%20y");
  Uri dir = *Uri::Parse("file:/d/");
  // The trailing '/' of "file:/d/" is an empty last segment that the first piece replaces, so no
  // double slash appears.
  EXPECT_EQ(UriJoinPath(dir, "a/b").ToString(), "file:/d/a/b");
}

}  // namespace
}  // namespace io
}  // namespace podvault
