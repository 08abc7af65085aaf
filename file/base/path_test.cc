/*
 * Table-driven tests of the path helpers: each case gives a fixed input to CleanPath, JoinPath or
 * JoinPathImpl, Dirname and Basename, Stem and Extension, AddSlash, CollapseSlashes or
 * IsAbsolutePath, and compares the result with the exact expected text. The cases cover the edges:
 * empty input, doubled slashes, ".." at or above the root, embedded NUL bytes and dot files.
 */
#include "file/base/path.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

// One CleanPath case: the input text and the exact text it must clean to.
struct PathCase {
  std::string in;
  std::string want;
};

TEST(CleanPathTest, Table) {
  // The std::string constructors with an explicit length keep the NUL byte inside the input.
  // CleanPath stops at that byte, so "a\0b" gives "a", and "/a/\0/.." gives "/a" rather than "/".
  for (const PathCase& c : std::vector<PathCase>{
           {"", "."},
           {"/", "/"},
           {"//", "/"},
           {"./", "."},
           {"a/..", "."},
           {"a/../..", ".."},
           {"/../a", "/a"},
           {"//a//b//", "/a/b"},
           {"/a/./b/../c/", "/a/c"},
           {"a/b/c/../../d", "a/d"},
           {"../a/..", ".."},
           {"a/../../b", "../b"},
           {"x/../../y/../z", "../z"},
           {"../../a", "../../a"},
           {"/..", "/"},
           {"...", "..."},
           {".x/..x/", ".x/..x"},
           {std::string("a\0b", 3), "a"},
           {std::string("/a/\0/..", 7), "/a"},
       }) {
    EXPECT_EQ(file::CleanPath(c.in), c.want) << "in: " << c.in;
  }
}

TEST(JoinPathTest, TwoParts) {
  EXPECT_EQ(file::JoinPath("", "b"), "b");
  EXPECT_EQ(file::JoinPath("a", ""), "a");
  EXPECT_EQ(file::JoinPath("a/", "/b"), "a/b");
  EXPECT_EQ(file::JoinPath("a", "/b"), "a/b");
  EXPECT_EQ(file::JoinPath("a", "b"), "a/b");
  EXPECT_EQ(file::JoinPath("a", "b/"), "a/b/");
  // Only one leading slash is dropped at a seam, so "a/" joined with "//b" loses one slash and
  // gives "a//b".
  EXPECT_EQ(file::JoinPath("a/", "//b"), "a//b");
}

TEST(JoinPathTest, ListWithAndWithoutRestart) {
  // With restart on, the absolute part "/b" discards the "a" before it. With restart off, "/b" is
  // appended as if it were relative.
  EXPECT_EQ(file::internal::JoinPathImpl(true, {"a", "/b", "c"}), "/b/c");
  EXPECT_EQ(file::internal::JoinPathImpl(false, {"a", "/b", "c"}), "a/b/c");
  EXPECT_EQ(file::internal::JoinPathImpl(false, {"", "a", "", "b", ""}), "a/b");
  EXPECT_EQ(file::internal::JoinPathImpl(false, {}), "");
  EXPECT_EQ(file::JoinPath("x", "y", "z"), "x/y/z");
}

TEST(SplitPathTest, Table) {
  struct Case {
    std::string in, dir, base;
  };
  for (const Case& c : std::vector<Case>{{"a", "", "a"},
                                         {"/a", "/", "a"},
                                         {"a/b/", "a/b", ""},
                                         {"/", "/", ""},
                                         {"a//b", "a/", "b"}}) {
    // The "a//b" case shows that the split happens only at the last slash, so the dirname keeps
    // the other slash and is "a/".
    EXPECT_EQ(file::Dirname(c.in), c.dir) << "in: " << c.in;
    EXPECT_EQ(file::Basename(c.in), c.base) << "in: " << c.in;
  }
}

TEST(SplitBasenameTest, StemAndExtension) {
  EXPECT_EQ(file::Stem("dir/archive.tar.gz"), "archive.tar");
  EXPECT_EQ(file::Extension("dir/archive.tar.gz"), "gz");
  // The leading dot of a dot file counts as the extension separator, so ".profile" has an empty
  // stem.
  EXPECT_EQ(file::Stem("dir/.profile"), "");
  EXPECT_EQ(file::Extension("dir/.profile"), "profile");
  // Dots in the dirname are not searched, so "dir.d/file" has no extension.
  EXPECT_EQ(file::Stem("dir.d/file"), "file");
  EXPECT_EQ(file::Extension("dir.d/file"), "");
}

TEST(PathHelpersTest, SlashesAndAbsolute) {
  EXPECT_EQ(file::AddSlash(""), "");
  EXPECT_EQ(file::AddSlash("a"), "a/");
  EXPECT_EQ(file::AddSlash("a/"), "a/");
  EXPECT_EQ(file::CollapseSlashes("//a///b/"), "/a/b/");
  EXPECT_FALSE(file::IsAbsolutePath(""));
  EXPECT_FALSE(file::IsAbsolutePath("a/b"));
  EXPECT_TRUE(file::IsAbsolutePath("/a"));
}

}  // namespace
