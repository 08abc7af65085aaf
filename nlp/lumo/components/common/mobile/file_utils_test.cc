/*
 * Tests the file helpers against real files written under the test temporary directory: whole-file
 * reads and existence checks, the logged failures for empty and missing files, a mapping at an
 * unaligned offset whose page-aligned surroundings are released as a whole by Unmap, and a
 * ScopedMmap that maps a whole file by name. Each test writes its own file name, so the tests do
 * not share state.
 */
#include "nlp/lumo/components/common/mobile/file_utils.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "gtest/gtest.h"

namespace nlp_lumo {
namespace mobile {
namespace {

std::string WriteTempFile(const std::string& name, const std::string& content) {
  const std::string path = ::testing::TempDir() + "/" + name;
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the path is returned and the file is read back.
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

TEST(FileUtilsTest, ReadsFileContent) {
  const std::string path = WriteTempFile("file_utils_content", "model bytes");
  std::string content;
  EXPECT_TRUE(file_utils::GetFileContent(path, &content));
  EXPECT_EQ(content, "model bytes");
  EXPECT_TRUE(file_utils::FileExists(path));
  EXPECT_FALSE(file_utils::DirectoryExists(path));
  EXPECT_TRUE(file_utils::DirectoryExists(::testing::TempDir()));
  // The temporary directory is a directory and not a regular file, so the two checks tell the
  // kinds apart in both directions.
  EXPECT_FALSE(file_utils::FileExists(::testing::TempDir()));
  EXPECT_FALSE(file_utils::FileExists(path + ".missing"));
}

TEST(FileUtilsTest, EmptyAndMissingFilesFail) {
  const std::string empty = WriteTempFile("file_utils_empty", "");
  // The sentinel shows that a failed read leaves `content` untouched.
  std::string content = "unchanged";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(file_utils::GetFileContent(empty, &content));
  const std::string empty_log = testing::internal::GetCapturedStderr();
  EXPECT_NE(empty_log.find("Error while mmapping: "), std::string::npos) << empty_log;
  EXPECT_EQ(content, "unchanged");

  testing::internal::CaptureStderr();
  EXPECT_FALSE(MmapFile(empty + ".missing").ok());
  const std::string missing_log = testing::internal::GetCapturedStderr();
  EXPECT_NE(missing_log.find("Error opening " + empty + ".missing: "), std::string::npos);
}

TEST(FileUtilsTest, OffsetMappingServesTheRangeAndUnmapsCleanly) {
  // Three pages of a repeating 26-letter pattern, so a range read from the wrong offset would show
  // different bytes.
  std::string data(3 * static_cast<size_t>(sysconf(_SC_PAGESIZE)), 'a');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  const std::string path = WriteTempFile("file_utils_offset", data);
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // One page plus 5 bytes: the requested range starts mid-page, so the mapping has to begin at the
  // page boundary before it.
  const size_t offset = static_cast<size_t>(sysconf(_SC_PAGESIZE)) + 5;
  const MmapHandle handle = MmapFile(fd, offset, 100);
  // Closing the descriptor right after mapping shows that the mapping does not depend on it
  // staying open.
  close(fd);
  ASSERT_TRUE(handle.ok());
  EXPECT_EQ(handle.to_string_view(), data.substr(offset, 100));
  void* const mapping = handle.mapping_start();
  // msync succeeds only on mapped memory, so it serves as a probe that the whole aligned mapping
  // is present before Unmap and absent after.
  EXPECT_EQ(msync(mapping, handle.mapping_size(), MS_ASYNC), 0);
  EXPECT_TRUE(Unmap(handle));
  // Every page of the mapping is gone, including the one before the requested range.
  EXPECT_EQ(msync(mapping, handle.mapping_size(), MS_ASYNC), -1);
  EXPECT_TRUE(Unmap(MmapHandle())) << "an invalid handle unmaps trivially";
}

TEST(FileUtilsTest, ScopedMmapKeepsTheWholeFile) {
  const std::string path = WriteTempFile("file_utils_scoped", "0123456789");
  // The mapping is released when `mapping` goes out of scope at the end of the test.
  ScopedMmap mapping(path);
  ASSERT_TRUE(mapping.handle().ok());
  EXPECT_EQ(mapping.handle().to_string_view(), "0123456789");
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_lumo
