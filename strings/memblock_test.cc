#include "strings/memblock.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "gtest/gtest.h"

namespace NUVIOx_strings {
namespace {

TEST(MemBlockTest, DiscardTrimsTheUsableBytesOnly) {
  NewedMemBlock block(10);
  char* const start = block.data();
  block.DiscardPrefix(3);
  block.DiscardSuffix(2);
  EXPECT_EQ(block.data(), start + 3);
  EXPECT_EQ(block.length(), 5u);
  EXPECT_EQ(block.orig_data(), start);
  EXPECT_EQ(block.orig_length(), 10u);
  block.DiscardPrefix(block.length());
  EXPECT_EQ(block.data(), start + 8);
  EXPECT_EQ(block.length(), 0u);
  EXPECT_EQ(block.GetStats(), std::make_pair(int32_t{-1}, size_t{10 + 48}));
}

TEST(MemBlockDeathTest, DiscardingMoreThanTheLengthDies) {
  NewedMemBlock block(4);
  EXPECT_DEATH(block.DiscardSuffix(5), "n <= length\\(\\)");
}

TEST(MemBlockTest, NoCleanupBlockViewsCallerBytes) {
  std::string bytes = "abc";
  auto block = std::make_unique<NoCleanupMemBlock>(bytes.data(), bytes.size());
  EXPECT_EQ(block->data(), bytes.data());
  block.reset();
  EXPECT_EQ(bytes, "abc");
}

class MemBlockLockTest : public testing::Test {
 protected:
  void SetUp() override {
    page_ = sysconf(_SC_PAGESIZE);
    // Locking may be forbidden where the tests run; there is nothing to test then.
    char probe[1];
    if (mlock(probe, 1) != 0) GTEST_SKIP() << "mlock is not permitted here";
    munlock(probe, 1);
  }
  // A block of `pages` pages (fractions allowed) over page-aligned memory.
  std::unique_ptr<NewedMemBlock> Block(double pages) {
    return std::make_unique<NewedMemBlock>(static_cast<size_t>(pages * page_));
  }
  size_t page_ = 0;
};

TEST_F(MemBlockLockTest, LocksWholePagesUpToTheLimit) {
  struct Case {
    double pages;
    size_t chunk_pages;
    int64_t max_pages;  // -1: no limit
    double want_locked_pages;
  };
  const Case cases[] = {
      {2.5, 0, -1, 2.5}, {2.5, 1, -1, 2.0}, {2.5, 0, 1, 1.0}, {0.5, 0, -1, 0.0}};
  for (const Case& c : cases) {
    auto block = Block(c.pages);
    const int64_t max_bytes = c.max_pages < 0 ? -1 : c.max_pages * static_cast<int64_t>(page_);
    EXPECT_TRUE(block->MLockGeneral(false, c.chunk_pages * page_, max_bytes));
    EXPECT_EQ(block->locked(), static_cast<size_t>(c.want_locked_pages * page_))
        << c.pages << " pages, chunk " << c.chunk_pages << ", max " << c.max_pages;
    block->MUnlock();
    EXPECT_EQ(block->locked(), 0u);
  }
}

}  // namespace
}  // namespace NUVIOx_strings
