/*
 * Exercises the factory and both map classes on real files in the test temp directory, along with
 * the storage_utils helpers that wrap maps in MemoryChunk. The fixture names each file by process
 * id and removes it both before use and at teardown. Status variables start at a value the call
 * must overwrite, so a left-over value cannot pass a check. The cases cover creation and
 * reopening, each factory failure status, copy-on-write on read-only chunks, shared and private
 * writable maps, descriptor ranges that start off a page boundary, helper warnings and
 * re-initialization.
 */
#include "i18n/input/engine/lib/internal/file_mmap.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "absl/log/scoped_mock_log.h"
#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"

namespace i18n_input {
namespace engine {
namespace {

using ::testing::_;
using ::testing::HasSubstr;

class FileMMapTest : public ::testing::Test {
 protected:
  // The process id keeps concurrent runs apart; the unlink clears a leftover from an earlier run,
  // and the path is recorded for removal at teardown.
  std::string Path(absl::string_view name) {
    const std::string path =
        absl::StrCat(::testing::TempDir(), "/file_mmap_test_", getpid(), "_", name);
    unlink(path.c_str());
    paths_.push_back(path);
    return path;
  }
  std::string WriteFile(absl::string_view name, const std::string& content) {
    const std::string path = Path(name);
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  ~FileMMapTest() override {
    for (const std::string& path : paths_) unlink(path.c_str());
  }

 private:
  std::vector<std::string> paths_;
};

TEST_F(FileMMapTest, CreatesMissingFileThenOpensIt) {
  const std::string path = Path("created");
  FileMMapFactory::Status status = FileMMapFactory::MMAP_FAILED;
  std::unique_ptr<FileMMap> map(
      FileMMapFactory::Create(path, MMap::READ_ONLY, true, 4096, &status));
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(status, FileMMapFactory::CREATED);
  // The created file holds exactly size zero bytes, and so does the mapping.
  EXPECT_EQ(ReadFile(path), std::string(4096, '\0'));
  ASSERT_EQ(map->GetSize(), 4096u);
  EXPECT_EQ(std::string(static_cast<char*>(map->GetBasePointer()), 4096), std::string(4096, '\0'));
  // The file now exists, so the same call opens it and reports OPENED even with create_if_missing
  // set.
  map.reset(FileMMapFactory::Create(path, MMap::READ_ONLY, true, 4096, &status));
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(status, FileMMapFactory::OPENED);
}

TEST_F(FileMMapTest, FailuresReportTheirStatus) {
  const std::string empty = WriteFile("empty", "");
  const std::string missing = Path("missing");
  struct Case {
    std::string name;
    bool create;
    size_t size;
    FileMMapFactory::Status want;
  };
  // The empty name fails before any file access; the empty file exists but has size 0; the missing
  // directory makes the exclusive open fail, so creation fails.
  for (const Case& c : std::vector<Case>{
           {"", true, 10, FileMMapFactory::EMPTY_FILE_NAME},
           {empty, false, 0, FileMMapFactory::EMPTY_OR_UNREADABLE_FILE},
           {missing, false, 10, FileMMapFactory::FILE_NOT_FOUND},
           {missing, true, 0, FileMMapFactory::NO_SIZE_FOR_NEW_FILE},
           {"/nonexistent-directory/file", true, 10, FileMMapFactory::CREATE_FAILED},
       }) {
    FileMMapFactory::Status status = FileMMapFactory::OPENED;
    EXPECT_EQ(FileMMapFactory::Create(c.name, MMap::READ_ONLY, c.create, c.size, &status),
              nullptr)
        << c.name;
    EXPECT_EQ(status, c.want) << c.name;
    // The status pointer may be null.
    EXPECT_EQ(FileMMapFactory::Create(c.name, MMap::READ_ONLY, c.create, c.size, nullptr),
              nullptr);
  }
  // No failing case, including creation with size 0, left a file behind.
  EXPECT_NE(access(missing.c_str(), F_OK), 0) << "nothing was created";
}

TEST_F(FileMMapTest, ReadOnlyChunkGivesTheMappedAddressAndCopiesOnWrite) {
  const std::string path = WriteFile("readonly", "model bytes");
  MemoryChunk chunk;
  ASSERT_TRUE(storage_utils::CreateMemoryChunkFromReadonlyFileMMap(path, &chunk));
  const char* mapped = chunk.GetConstBasePointer();
  ASSERT_EQ(chunk.GetSize(), 11u);
  // Asking for writable bytes of a read-only mapped chunk yields a separate heap copy, not the
  // mapped address.
  char* heap = chunk.GetBasePointer();
  ASSERT_NE(heap, nullptr);
  EXPECT_NE(heap, mapped);
  heap[0] = 'M';
  // After the copy, the chunk's read pointer sees the change while the file keeps its bytes.
  EXPECT_EQ(std::string(chunk.GetConstBasePointer(), 11), "Model bytes");
  EXPECT_EQ(ReadFile(path), "model bytes");
}

TEST_F(FileMMapTest, ReadWriteMapWritesReachTheFile) {
  const std::string path = WriteFile("readwrite", "abc");
  MemoryChunk chunk(FileMMapFactory::Create(path, MMap::READ_WRITE, false, 0, nullptr));
  char* bytes = chunk.GetBasePointer();
  ASSERT_NE(bytes, nullptr);
  bytes[0] = 'x';
  // The chunk is freed, releasing the shared mapping, before the file is read back.
  chunk.Free();
  EXPECT_EQ(ReadFile(path), "xbc");

  MemoryChunk private_chunk(
      FileMMapFactory::Create(path, MMap::PRIVATE_READ_WRITE, false, 0, nullptr));
  // A private map accepts the write, but the file keeps the shared map's earlier change.
  private_chunk.GetBasePointer()[0] = 'y';
  EXPECT_EQ(ReadFile(path), "xbc") << "private writes stay in memory";
}

TEST_F(FileMMapTest, DescriptorRangeMapsFromThePageBoundary) {
  ASSERT_EQ(kPageSize, 4096) << "the offsets below assume 4096-byte pages";
  std::string content(10000, '\0');
  // Cycling through 251 values means the range read from the wrong offset, such as the page start,
  // would not match.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 251);
  const std::string path = WriteFile("range", content);
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  FileMMapFactory::Status status = FileMMapFactory::MMAP_FAILED;
  std::unique_ptr<FileMMapByFileDescriptor> map(
      FileMMapFactory::CreateByFileDescriptor(fd, 5000, 300, MMap::READ_ONLY, &status));
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(status, FileMMapFactory::OPENED);
  ASSERT_EQ(map->GetSize(), 300u);
  EXPECT_EQ(std::string(static_cast<char*>(map->GetBasePointer()), 300), content.substr(5000, 300));
  // Offset 5000 lies 904 bytes past the 4096 boundary, so the exposed pointer sits 904 bytes into
  // a page.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(map->GetBasePointer()) % 4096, 5000u - 4096u);

  // Bytes 9990 to 9999 end exactly at the file's end, which the past-end check allows.
  MemoryChunk chunk = storage_utils::CreateMemoryChunkFromFileFdByMMap(fd, 9990, 10);
  EXPECT_EQ(std::string(chunk.GetConstBasePointer(), chunk.GetSize()), content.substr(9990));
  map.reset();
  chunk.Free();
  // F_GETFD answers -1 on a closed descriptor; 0 shows it is still open without close-on-exec.
  EXPECT_EQ(fcntl(fd, F_GETFD), 0) << "the descriptor stays the caller's, open";
  close(fd);
}

TEST_F(FileMMapTest, DescriptorRangeFailures) {
  const std::string path = WriteFile("short", std::string(100, 'a'));
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  struct Case {
    int fd, offset, length;
    FileMMapFactory::Status want;
  };
  // 50 + 51 runs one byte past the 100-byte file; the 4095 case gives a mapped length of
  // 0x7FFFFFFF + 4095, above the int32 limit; with descriptor -1 fstat fails, so mmap itself
  // refuses.
  for (const Case& c : std::vector<Case>{
           {fd, -1, 10, FileMMapFactory::INVALID_OFFSET},
           {fd, 0, -1, FileMMapFactory::INVALID_LENGTH},
           {fd, 0, 0, FileMMapFactory::MMAP_FAILED},
           {fd, 50, 51, FileMMapFactory::MMAP_FAILED},       // past the end of the file
           {fd, 4096, 10, FileMMapFactory::MMAP_FAILED},     // beyond the file
           {fd, 4095, 0x7FFFFFFF, FileMMapFactory::MMAP_FAILED},  // mapped length overflows
           {-1, 0, 10, FileMMapFactory::MMAP_FAILED},
       }) {
    FileMMapFactory::Status status = FileMMapFactory::OPENED;
    EXPECT_EQ(FileMMapFactory::CreateByFileDescriptor(c.fd, c.offset, c.length, MMap::READ_ONLY,
                                                      &status),
              nullptr)
        << c.offset << " " << c.length;
    EXPECT_EQ(status, c.want) << c.offset << " " << c.length;
  }
  close(fd);
}

TEST_F(FileMMapTest, HelpersLogWhatTheyCannotMap) {
  const std::string missing = Path("missing");
  // Any log line besides the two expected warnings fails the test.
  absl::ScopedMockLog log(absl::MockLogDefault::kDisallowUnexpected);
  EXPECT_CALL(log, Log(absl::LogSeverity::kWarning, _,
                       "Cannot create mmap from the file: " + missing));
  EXPECT_CALL(log, Log(absl::LogSeverity::kWarning, _, "Cannot create mmap from fd: -1"));
  log.StartCapturingLogs();
  EXPECT_EQ(storage_utils::CreateMemoryChunkFromFileNameByMMap(missing).GetSize(), 0u);
  EXPECT_EQ(storage_utils::CreateMemoryChunkFromFileFdByMMap(-1, 0, 10).GetSize(), 0u);
  MemoryChunk untouched;
  EXPECT_FALSE(storage_utils::CreateMemoryChunkFromReadonlyFileMMap(missing, &untouched));
}

TEST_F(FileMMapTest, ReinitializeAndResetReleaseTheMapping) {
  const std::string path = WriteFile("reinit", "first");
  FileMMap map(path);
  ASSERT_TRUE(map.Initialize(MMap::READ_ONLY, nullptr));
  // The second Initialize on the same object releases the first mapping and takes the new
  // attribute.
  ASSERT_TRUE(map.Initialize(MMap::PRIVATE_READ_WRITE, nullptr));
  EXPECT_EQ(map.GetAccessAttribute(), MMap::PRIVATE_READ_WRITE);
  EXPECT_EQ(map.GetSize(), 5u);
  map.Reset();
  EXPECT_EQ(map.GetBasePointer(), nullptr);
  EXPECT_EQ(map.GetSize(), 0u);
  FileMMapFactory::Status status = FileMMapFactory::OPENED;
  FileMMap missing(Path("gone"));
  // The file does not exist, so open fails before fstat and reports OPEN_FAILED.
  EXPECT_FALSE(missing.Initialize(MMap::READ_ONLY, &status));
  EXPECT_EQ(status, FileMMapFactory::OPEN_FAILED);
}

}  // namespace
}  // namespace engine
}  // namespace i18n_input
