/*
 * Round-trips files through WritableFile and ReadableFile in the test temp directory, covering
 * line splitting, binary bytes, truncation and the fatal open.
 */
#include "i18n/cjk/ja/i18n_kestrin/base/file.h"

#include <unistd.h>

#include <string>

#include "absl/strings/str_cat.h"
#include "gtest/gtest.h"

namespace i18n_kestrin {
namespace {

std::string TempPath(const std::string& name) {
  // The process id keeps the files of concurrent test runs apart.
  return absl::StrCat(::testing::TempDir(), "/kestrin_file_test_", getpid(), "_", name);
}

TEST(FileTest, ReadLineReturnsALastLineWithoutLineFeed) {
  const std::string path = TempPath("lines");
  {
    WritableFile out(path);
    EXPECT_TRUE(out.WriteLine("one"));
    // An empty line checks that ReadLine returns true for a line with no text.
    EXPECT_TRUE(out.WriteLine(""));
    EXPECT_TRUE(out.WriteString("two"));
  }
  ReadableFile in(path);
  std::string line;
  ASSERT_TRUE(in.ReadLine(&line));
  EXPECT_EQ(line, "one");
  ASSERT_TRUE(in.ReadLine(&line));
  EXPECT_EQ(line, "");
  ASSERT_TRUE(in.ReadLine(&line));
  EXPECT_EQ(line, "two");
  EXPECT_FALSE(in.ReadLine(&line));
}

TEST(FileTest, ReadAllTakesTheRestAndWritesAreBinary) {
  const std::string path = TempPath("all");
  {
    WritableFile out(path);
    EXPECT_TRUE(out.Write("a\0b\r\n", 5));
    // A negative length fails and writes nothing, so the file holds only the other two writes.
    EXPECT_FALSE(out.Write("x", -1));
    EXPECT_TRUE(out.WriteString("rest\n"));
  }
  ReadableFile in(path);
  std::string line;
  ASSERT_TRUE(in.ReadLine(&line));
  // The carriage return survives because the files are binary.
  EXPECT_EQ(line, std::string("a\0b\r", 4));
  std::string rest = "stale";
  EXPECT_TRUE(in.ReadAll(&rest));
  EXPECT_EQ(rest, "rest\n");
}

TEST(FileTest, WritableFileTruncates) {
  const std::string path = TempPath("truncate");
  { WritableFile(path).WriteString("long contents"); }
  { WritableFile(path).WriteString("s"); }
  std::string all;
  ReadableFile(path).ReadAll(&all);
  EXPECT_EQ(all, "s");
}

TEST(FileDeathTest, OpeningAMissingFileIsFatal) {
  // The parent directory does not exist, so both opens fail with ENOENT.
  const std::string missing = TempPath("missing/none");
  EXPECT_DEATH(ReadableFile{missing}, "\\*is_.*\"" + missing + "\": No such file or directory");
  EXPECT_DEATH(WritableFile{missing}, "\\*os_.*\"" + missing + "\": No such file or directory");
}

}  // namespace
}  // namespace i18n_kestrin
