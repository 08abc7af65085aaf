/*
 * Tests that ReadDictFile returns a file's exact bytes, an embedded NUL included. It also tests
 * that an empty file, a missing path and a directory each fail and reset both outputs.
 */
#include "translating/native_app/dictionary/dictionary_util.h"

#include <cstdio>
#include <memory>
#include <string>

#include "gtest/gtest.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

// Writes `bytes` under the test's temporary directory, replacing any file of that name, and
// returns the path.
std::string WriteTempFile(const std::string& name, const std::string& bytes) {
  const std::string path = ::testing::TempDir() + "/" + name;
  FILE* file = std::fopen(path.c_str(), "wb");
  EXPECT_NE(file, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return path;
}

TEST(DictionaryUtilTest, ReadDictFileReadsTheWholeFile) {
  // The explicit length keeps the NUL, so the comparison shows that bytes after it are read too.
  const std::string bytes("dict\0bytes", 10);
  const char* buffer = nullptr;
  unsigned size = 0;
  ASSERT_TRUE(DictionaryUtil::ReadDictFile(WriteTempFile("whole.bin", bytes), &buffer, &size));
  // ReadDictFile hands over an array allocated with new[], which this frees at the end of the
  // test.
  std::unique_ptr<const char[]> owned(buffer);
  EXPECT_EQ(std::string(buffer, size), bytes);
}

TEST(DictionaryUtilTest, ReadDictFileRefusesEmptyMissingAndDirectoryPaths) {
  for (const std::string& path :
       {WriteTempFile("empty.bin", ""), ::testing::TempDir() + "/missing.bin",
        ::testing::TempDir()}) {
    // Non-null and nonzero starting values show that a failure resets both outputs rather than
    // leaving them as they were.
    const char* buffer = reinterpret_cast<const char*>(1);
    unsigned size = 7;
    EXPECT_FALSE(DictionaryUtil::ReadDictFile(path, &buffer, &size)) << path;
    EXPECT_EQ(buffer, nullptr) << path;
    EXPECT_EQ(size, 0u) << path;
  }
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
