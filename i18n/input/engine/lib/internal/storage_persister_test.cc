/*
 * These tests cover the memory persister: append order, the results of each call after Close, and
 * copies of the target taken before a later append. They also cover the file persister through a
 * fixture with a per-process temporary path. It checks truncation on Initialize, flushing by the
 * destructor, failure without a file, and reinitializing onto a second file.
 */
#include "i18n/input/engine/lib/internal/storage_persister.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "absl/strings/str_cat.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input {
namespace engine {
namespace {

std::string Bytes(const MemoryChunk& chunk) {
  return std::string(chunk.GetConstBasePointer(), chunk.GetSize());
}

TEST(MemoryChunkStoragePersisterTest, StartsEmptyAndAppendsInOrder) {
  MemoryChunk target;
  ASSERT_TRUE(target.Resize(16));  // held bytes that the persister must drop
  MemoryChunkStoragePersister persister(&target);
  EXPECT_EQ(target.GetSize(), 0u);
  EXPECT_TRUE(persister.Append("abc", 3));
  EXPECT_TRUE(persister.Append("defgh", 5));
  EXPECT_TRUE(persister.Append(nullptr, 0));
  EXPECT_EQ(Bytes(target), "abcdefgh");
  // Null data with a nonzero count fails even while the target is held.
  EXPECT_FALSE(persister.Append(nullptr, 1));
  EXPECT_TRUE(persister.Flush());
  EXPECT_TRUE(persister.Close());
  // The first Close dropped the target, so the second reports there was none.
  EXPECT_FALSE(persister.Close());
  EXPECT_FALSE(persister.Flush());
  EXPECT_FALSE(persister.Append("x", 1));
  EXPECT_TRUE(persister.Append("x", 0)) << "appending nothing is always true";
  EXPECT_EQ(Bytes(target), "abcdefgh") << "closing keeps the bytes";
}

// A copy of the target taken before an append must keep seeing only the bytes it had.
TEST(MemoryChunkStoragePersisterTest, AppendLeavesEarlierSharedHandlesAlone) {
  MemoryChunk target;
  MemoryChunkStoragePersister persister(&target);
  ASSERT_TRUE(persister.Append("abc", 3));
  const MemoryChunk snapshot = target;
  ASSERT_TRUE(persister.Append("d", 1));
  EXPECT_EQ(Bytes(snapshot), "abc");
  EXPECT_EQ(Bytes(target), "abcd");
}

class FileStoragePersisterTest : public ::testing::Test {
 protected:
  FileStoragePersisterTest()
      : path_(absl::StrCat(::testing::TempDir(), "/storage_persister_test_", getpid())) {}
  // Removes only path_; tests that open other files remove those themselves.
  ~FileStoragePersisterTest() override { unlink(path_.c_str()); }
  std::string ReadFile() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  const std::string path_;
};

TEST_F(FileStoragePersisterTest, WritesAndTruncates) {
  {
    FileStoragePersister persister;
    ASSERT_TRUE(persister.Initialize(path_));
    EXPECT_TRUE(persister.Append("old content", 11));
  }  // the destructor flushes and closes
  EXPECT_EQ(ReadFile(), "old content");
  // Initialize truncates, so "old content" must not survive.
  FileStoragePersister persister;
  ASSERT_TRUE(persister.Initialize(path_));
  EXPECT_TRUE(persister.Append("ab", 2));
  // Writes the value's four bytes in memory order, which the test expects to follow "ab".
  EXPECT_TRUE(persister.Append(uint32_t{0x64636261}));
  EXPECT_TRUE(persister.Flush());
  EXPECT_TRUE(persister.Close());
  EXPECT_EQ(ReadFile(), "ababcd");
  EXPECT_FALSE(persister.Append("x", 1));
  // Close has already released the file, so a second Close fails.
  EXPECT_FALSE(persister.Close());
}

TEST_F(FileStoragePersisterTest, WithoutAFileEverythingFails) {
  FileStoragePersister persister;
  EXPECT_FALSE(persister.Close());
  EXPECT_FALSE(persister.Flush());
  EXPECT_FALSE(persister.Append("x", 1));
  // A failed Initialize leaves no file open, so Close still fails.
  EXPECT_FALSE(persister.Initialize("/nonexistent-directory/file"));
  EXPECT_FALSE(persister.Close());
}

TEST_F(FileStoragePersisterTest, ReinitializeClosesTheFirstFile) {
  FileStoragePersister persister;
  ASSERT_TRUE(persister.Initialize(path_));
  ASSERT_TRUE(persister.Append("first", 5));
  const std::string second = path_ + ".second";
  ASSERT_TRUE(persister.Initialize(second));
  // Reinitializing closed the first file, so its bytes are on disk before this persister is
  // closed.
  EXPECT_EQ(ReadFile(), "first");
  EXPECT_TRUE(persister.Close());
  // The fixture only removes path_.
  unlink(second.c_str());
}

}  // namespace
}  // namespace engine
}  // namespace i18n_input
