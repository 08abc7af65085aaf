/*
 * Tests for memory blocks. They check that trimming keeps the region as obtained, that New chooses
 * between bytes sharing the block's allocation and a separate array, and that mlock locking is
 * counted in whole pages. They also check that a cord keeps its block alive until the last
 * reference drops, and that a mapped block is unmapped under every flag setting. Lock tests skip
 * themselves where the process may not lock memory, and each flag-changing case restores the flags
 * through a saver.
 */
#include "strings/memblock.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "absl/strings/cord.h"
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
  // Discarding the whole remainder puts data() past the three front bytes already dropped plus the
  // five left: 3 + 5 = 8.
  block.DiscardPrefix(block.length());
  EXPECT_EQ(block.data(), start + 8);
  EXPECT_EQ(block.length(), 0u);
  // The stats count the 10 bytes obtained plus 48 more for the block, however much was discarded.
  EXPECT_EQ(block.GetStats(), std::make_pair(int32_t{-1}, size_t{10 + 48}));
}

TEST(MemBlockDeathTest, DiscardingMoreThanTheLengthDies) {
  NewedMemBlock block(4);
  // The expected death message is the text of the failed check on n.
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
    // A one-byte lock on a stack byte probes the permission; it is undone at once so the probe
    // leaves nothing locked.
    if (mlock(probe, 1) != 0) GTEST_SKIP() << "mlock is not permitted here";
    munlock(probe, 1);
  }
  // A block of `pages` pages (fractions allowed) over page-aligned memory.
  std::unique_ptr<NewedMemBlock> Block(double pages) {
    // The byte count is truncated: 2.5 pages of 4096 bytes is 10240 bytes.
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
  // With 2.5 pages, one unchunked call locks all 2.5; one-page chunks stop after two because only
  // half a page remains; a one-page limit stops at one; half a page locks nothing, yet the call
  // still succeeds.
  const Case cases[] = {
      {2.5, 0, -1, 2.5}, {2.5, 1, -1, 2.0}, {2.5, 0, 1, 1.0}, {0.5, 0, -1, 0.0}};
  for (const Case& c : cases) {
    auto block = Block(c.pages);
    const int64_t max_bytes = c.max_pages < 0 ? -1 : c.max_pages * static_cast<int64_t>(page_);
    // No retry is asked for, so any mlock failure would make the call return false.
    EXPECT_TRUE(block->MLockGeneral(false, c.chunk_pages * page_, max_bytes));
    EXPECT_EQ(block->locked(), static_cast<size_t>(c.want_locked_pages * page_))
        << c.pages << " pages, chunk " << c.chunk_pages << ", max " << c.max_pages;
    block->MUnlock();
    EXPECT_EQ(block->locked(), 0u);
  }
}

TEST(MemBlockNewTest, PicksTheCheapestForm) {
  const std::unique_ptr<MemBlock> empty = MemBlock::New(0);
  EXPECT_EQ(empty->data(), nullptr);
  EXPECT_EQ(empty->length(), 0u);

  // 976 + 48 = 1024 and 2000 + 48 = 2048 still share one allocation with the block, so the bytes
  // start 48 bytes after the block object.
  for (size_t size : {1u, 976u, 1025u, 2000u}) {
    const std::unique_ptr<MemBlock> block = MemBlock::New(size);
    EXPECT_EQ(dynamic_cast<NewedMemBlock*>(block.get()), nullptr) << size;
    EXPECT_EQ(block->data(), reinterpret_cast<char*>(block.get()) + 48)
        << size << ": the bytes follow the header";
    EXPECT_EQ(block->length(), size);
    // Stats count at least 8 data bytes: New(1) accounts 8 + 48 = 56.
    EXPECT_EQ(block->GetStats().second, std::max<size_t>(size, 8) + 48);
    block->data()[size - 1] = 'x';  // the whole length is usable
  }
  // 977 + 48 = 1025 and 2001 + 48 = 2049 pass those totals; 1024 also gets a separate array.
  for (size_t size : {977u, 1024u, 2001u}) {
    const std::unique_ptr<MemBlock> block = MemBlock::New(size);
    EXPECT_NE(dynamic_cast<NewedMemBlock*>(block.get()), nullptr) << size;
    EXPECT_EQ(block->length(), size);
  }
}

TEST(MemBlockTest, MallocedAndAlignedBlocksOwnTheirBytes) {
  MallocedMemBlock malloced(100);
  ASSERT_NE(malloced.data(), nullptr);
  malloced.data()[99] = 'x';
  MallocedMemBlock adopted(static_cast<char*>(std::malloc(10)), 10);
  EXPECT_EQ(adopted.length(), 10u);

  // The address must leave no remainder for each alignment, up to a 4096-byte one.
  for (size_t alignment : {1u, 4u, 8u, 64u, 4096u}) {
    AlignedMemBlock block(100, alignment);
    ASSERT_NE(block.data(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block.data()) % alignment, 0u) << alignment;
  }
  AlignedMemBlock empty(0, 64);
  EXPECT_EQ(empty.data(), nullptr);
  EXPECT_EQ(empty.length(), 0u);
}

TEST(MemBlockDeathTest, AlignmentThatIsNotAPowerOfTwoDies) {
  // Both 48 and 0 fail the power-of-two check, and the message quotes the alignment given.
  EXPECT_DEATH(AlignedMemBlock(100, 48), "alignment \\(48\\) is not a power of 2\\.");
  EXPECT_DEATH(AlignedMemBlock(100, 0), "alignment \\(0\\) is not a power of 2\\.");
}

// A block that reports its destruction.
class TrackedMemBlock : public NoCleanupMemBlock {
 public:
  TrackedMemBlock(char* data, size_t length, bool* destroyed)
      : NoCleanupMemBlock(data, length), destroyed_(destroyed) {}
  // Sets the caller's flag so a test can see when a cord or a releaser has deleted the block.
  ~TrackedMemBlock() override { *destroyed_ = true; }

 private:
  bool* destroyed_;
};

TEST(CordFromMemBlockTest, EmptyBlockIsDeletedAtOnce) {
  bool destroyed = false;
  // The empty block is deleted inside CordFromMemBlock, before the returned cord is inspected.
  const absl::Cord cord = CordFromMemBlock(std::make_unique<TrackedMemBlock>(nullptr, 0, &destroyed));
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(cord.empty());
  EXPECT_TRUE(CordFromMemBlock(nullptr).empty());
}

TEST(CordFromMemBlockTest, BlockDiesWhenTheLastCordLetsGo) {
  // Longer than the bytes a cord keeps inline, so the cord refers to the block.
  std::string bytes(200, 'b');
  bool destroyed = false;
  auto cord = std::make_unique<absl::Cord>(
      CordFromMemBlock(std::make_unique<TrackedMemBlock>(bytes.data(), bytes.size(), &destroyed)));
  EXPECT_EQ(std::string(*cord), bytes);
  absl::Cord copy = *cord;
  absl::Cord part = cord->Subcord(10, 100);
  // Dropping the original and clearing the copy leaves only the 100-byte subcord referring to the
  // block.
  cord.reset();
  copy.Clear();
  EXPECT_FALSE(destroyed) << "a subcord still refers to the bytes";
  EXPECT_EQ(part, std::string(100, 'b'));
  part.Clear();
  EXPECT_TRUE(destroyed);
}

TEST(ReleaserTest, CallbacksReleaseAndIgnoreNull) {
  NoopReleaser(nullptr);
  DeleteMemBlock(nullptr);
  DeleteString(nullptr);
  DeleteCharArray(nullptr);
  bool destroyed = false;
  // DeleteMemBlock deletes through the virtual destructor, so the derived destructor runs.
  DeleteMemBlock(new TrackedMemBlock(nullptr, 0, &destroyed));
  EXPECT_TRUE(destroyed);
  DeleteString(new std::string("x"));
  DeleteCharArray(new char[3]);
}

// An anonymous private mapping of `size` bytes with every page touched.
char* MapPages(size_t size) {
  // An anonymous private mapping; the memset touches every page so each is resident before the
  // block releases it.
  void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (address == MAP_FAILED) return nullptr;
  std::memset(address, 1, size);
  return static_cast<char*>(address);
}

// True when no page of [address, address + size) is mapped.
bool FullyUnmapped(char* address, size_t size) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  for (size_t offset = 0; offset < size; offset += page) {
    // msync of an unmapped page fails with ENOMEM; success, or any other error, means the page is
    // still mapped.
    if (msync(address + offset, page, MS_ASYNC) == 0 || errno != ENOMEM) return false;
  }
  return true;
}

TEST(MMappedMemBlockTest, TotalCountsLiveMappings) {
  const size_t before = MMappedMemBlock::TotalMappedBytes();
  auto small = std::make_unique<MMappedMemBlock>(MapPages(4096), 4096);
  auto large = std::make_unique<MMappedMemBlock>(MapPages(8192), 8192);
  // 4096 + 8192 = 12288 bytes are added to whatever other live blocks held before.
  EXPECT_EQ(MMappedMemBlock::TotalMappedBytes(), before + 12288);
  small.reset();
  EXPECT_EQ(MMappedMemBlock::TotalMappedBytes(), before + 8192);
  large.reset();
  EXPECT_EQ(MMappedMemBlock::TotalMappedBytes(), before);
}

TEST(MMappedMemBlockTest, ReleaseUnmapsEveryPageWithEitherFlagSetting) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  struct Case {
    uint64_t madvise_pages;
    uint64_t munmap_pages;
    bool lock_first;  // locked pages refuse the advice, so chunked unmapping runs
  };
  // With seven pages, three-page advice goes out as 3 + 3 + 1 and two-page unmapping as 2 + 2 + 2
  // + 1. The locked cases make the advice fail so that chunked munmap runs; {0, 1} unmaps one page
  // at a time after unchunked advice.
  const Case cases[] = {{0, 0, false}, {1, 1, false}, {3, 2, false}, {1, 1, true}, {0, 1, true}};
  for (const Case& c : cases) {
    for (size_t pages : {1u, 2u, 7u}) {
      // Both flags are restored when each iteration ends, including one left through continue.
      absl::FlagSaver saver;
      absl::SetFlag(&FLAGS_mmappedmemblock_madvdontneed_pages_per_call, c.madvise_pages);
      absl::SetFlag(&FLAGS_mmappedmemblock_munmap_pages_per_call, c.munmap_pages);
      const size_t size = pages * page;
      char* address = MapPages(size);
      ASSERT_NE(address, nullptr);
      auto block = std::make_unique<MMappedMemBlock>(address, size);
      // Where mlock is refused the case is skipped; the block is still destroyed at the end of the
      // iteration.
      if (c.lock_first && !block->MLockGeneral(false, 0, -1)) continue;  // mlock not permitted
      block.reset();
      // After release the address is only probed with msync, never read.
      EXPECT_TRUE(FullyUnmapped(address, size))
          << pages << " pages, madvise " << c.madvise_pages << ", munmap " << c.munmap_pages
          << (c.lock_first ? ", locked" : "");
    }
  }
}

}  // namespace
}  // namespace NUVIOx_strings
