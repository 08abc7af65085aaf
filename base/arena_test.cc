/*
 * Tests the arena and ArenaString through their public members. Most tests allocate pieces and
 * compare their addresses with IndexToBlock and block_count to show which block each came from,
 * relying on consecutive pieces being contiguous. Death tests match the text of the CHECK
 * conditions in arena.cc. The ArenaString tests read the length-prefix bytes just before data().
 */
#include "base/arena.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/arena_string.h"
#include "gtest/gtest.h"

namespace {

bool IsAligned(const void* p, size_t alignment) {
  return reinterpret_cast<uintptr_t>(p) % alignment == 0;
}

TEST(ArenaTest, ZeroBytesGivesNullAndChangesNothing) {
  UnsafeArena arena(4096);
  EXPECT_EQ(arena.Alloc(0), nullptr);
  EXPECT_EQ(arena.AllocAligned(0, 64), nullptr);
  // Neither zero-byte call moved the cursor, so the first real byte is still the start of block 0.
  EXPECT_EQ(arena.Alloc(1), arena.IndexToBlock(0)->mem);
  EXPECT_EQ(arena.block_count(), 1);
}

TEST(ArenaTest, LargeRequestGetsItsOwnBlockAndTheCurrentBlockGoesOn) {
  UnsafeArena arena(4096);
  char* small = arena.Alloc(10);
  // 1024 is exactly 4096 / 4, the largest size still taken from the block.
  char* quarter = arena.Alloc(1024);
  EXPECT_EQ(quarter, small + 10) << "a quarter of the block still comes from the block";
  char* large = arena.Alloc(1025);
  ASSERT_EQ(arena.block_count(), 2);
  EXPECT_EQ(arena.IndexToBlock(1)->mem, large);
  EXPECT_EQ(arena.IndexToBlock(1)->size, 1025u);
  // The large request did not move the first block's cursor.
  EXPECT_EQ(arena.Alloc(5), quarter + 1024);
  EXPECT_EQ(arena.total_block_bytes(), 4096u + 1025u);
}

TEST(ArenaTest, FullBlockMovesOnToANewBlock) {
  UnsafeArena arena(64);
  std::vector<char*> pieces;
  // Pieces 0 to 3 fill block 0, 4 to 7 fill block 1, and piece 8 opens block 2; 16 is not above 64
  // / 4, so no piece gets a dedicated block.
  for (int i = 0; i < 9; ++i) pieces.push_back(arena.Alloc(16));
  // Four pieces of 16 fill each 64-byte block.
  EXPECT_EQ(arena.block_count(), 3);
  EXPECT_EQ(pieces[4], arena.IndexToBlock(1)->mem);
  EXPECT_EQ(pieces[8], arena.IndexToBlock(2)->mem);
  // Distinct bytes written to each piece and read back show that the pieces do not overlap.
  for (size_t i = 0; i < pieces.size(); ++i) std::memset(pieces[i], static_cast<int>(i), 16);
  for (size_t i = 0; i < pieces.size(); ++i) EXPECT_EQ(pieces[i][15], static_cast<char>(i));
}

TEST(ArenaTest, SeventeenthBlockGoesToTheOverflowArray) {
  UnsafeArena arena(64);
  std::vector<char*> large;
  // Each request is above 64 / 4, so each gets its own block: inline slots 1 to 15 take the first
  // fifteen, and the overflow vector takes the last two.
  for (int i = 0; i < 17; ++i) large.push_back(arena.Alloc(100 + i));
  EXPECT_EQ(arena.block_count(), 18);
  EXPECT_EQ(arena.IndexToBlock(16)->mem, large[15]);
  EXPECT_EQ(arena.IndexToBlock(17)->mem, large[16]);
  EXPECT_EQ(arena.IndexToBlock(17)->size, 116u);
  arena.Reset();
  EXPECT_EQ(arena.block_count(), 1);
  EXPECT_EQ(arena.total_block_bytes(), 64u);
}

TEST(ArenaDeathTest, IndexPastTheBlocksDies) {
  UnsafeArena arena(64);
  EXPECT_DEATH(arena.IndexToBlock(16), "overflow_blocks_ != nullptr");
  // Sixteen large requests fill slots 1 to 15 and one overflow block, so index 17 is one past the
  // end.
  for (int i = 0; i < 16; ++i) arena.Alloc(100);
  EXPECT_DEATH(arena.IndexToBlock(17), "index_in_overflow_blocks");
}

TEST(ArenaTest, FreeTakesBackOnlyTheLastPieceWithItsExactSize) {
  UnsafeArena arena(4096);
  char* first = arena.Alloc(10);
  char* last = arena.Alloc(20);
  // `first` is not the newest piece, and 19 and 21 do not match the size of `last`, so these three
  // calls do nothing.
  arena.Free(first, 10);
  arena.Free(last, 19);
  arena.Free(last, 21);
  char* next = arena.Alloc(1);
  EXPECT_EQ(next, last + 20) << "nothing was taken back";
  // The exact size rewinds the cursor, so the next piece reuses the address.
  arena.Free(next, 1);
  EXPECT_EQ(arena.Alloc(7), next) << "the last piece was taken back";
}

// Counts destructions; twelve bytes so that its size is not the arena's alignment.
struct Tracked {
  explicit Tracked(int* destroyed) : destroyed(destroyed) {}
  ~Tracked() { ++*destroyed; }
  int* destroyed;
  int padding = 0;
};

TEST(ArenaTest, DeleteInArenaDestroysAndReturnsOnlyTheNewestPiece) {
  UnsafeArena arena(4096);
  int destroyed = 0;
  // The arena never runs destructors, so objects built with placement new are destroyed through
  // DeleteInArena.
  Tracked* older = new (arena.AllocAligned(sizeof(Tracked), alignof(Tracked))) Tracked(&destroyed);
  Tracked* newest = new (arena.AllocAligned(sizeof(Tracked), alignof(Tracked))) Tracked(&destroyed);

  base::DeleteInArena(&arena, older);
  EXPECT_EQ(destroyed, 1);
  EXPECT_NE(arena.AllocAligned(1, 1), reinterpret_cast<char*>(older))
      << "an older piece stays until the arena goes";

  // `last` follows the one-byte piece above, so it is now the newest piece and deleting it rewinds
  // the cursor.
  Tracked* last = new (arena.AllocAligned(sizeof(Tracked), alignof(Tracked))) Tracked(&destroyed);
  base::DeleteInArena(&arena, last);
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(arena.AllocAligned(sizeof(Tracked), alignof(Tracked)), reinterpret_cast<char*>(last))
      << "the newest piece was handed back";
  base::DeleteInArena(&arena, newest);
  EXPECT_EQ(destroyed, 3);
  // A null object returns before any destructor or Free call.
  base::DeleteInArena<Tracked>(&arena, nullptr);
}

TEST(ArenaTest, AdjustLastAllocOnlyResizesTheLastPieceWithinItsBlock) {
  UnsafeArena arena(256);
  char* older = arena.Alloc(10);
  char* last = arena.Alloc(10);
  EXPECT_FALSE(arena.AdjustLastAlloc(older, 5));
  EXPECT_FALSE(arena.AdjustLastAlloc(nullptr, 5));
  // `last` grows from 10 to 100 bytes inside its 256-byte block.
  EXPECT_TRUE(arena.AdjustLastAlloc(last, 100));
  EXPECT_EQ(arena.Alloc(1), last + 100);
  char* piece = arena.Alloc(8);
  EXPECT_FALSE(arena.AdjustLastAlloc(piece, 1000)) << "beyond the block";
  // Shrinking also works, and the freed tail is handed out next.
  EXPECT_TRUE(arena.AdjustLastAlloc(piece, 2));
  EXPECT_EQ(arena.Alloc(1), piece + 2);
}

TEST(ArenaTest, ReallocGrowsInPlaceOrCopies) {
  UnsafeArena arena(4096);
  char* older = arena.Alloc(4);
  std::memcpy(older, "abcd", 4);
  char* last = arena.Alloc(4);
  std::memcpy(last, "wxyz", 4);
  EXPECT_EQ(arena.Realloc(last, 4, 64), last);
  // `older` is not the newest piece, so a new 8-byte piece receives a copy of its 4 bytes.
  char* moved = arena.Realloc(older, 4, 8);
  EXPECT_NE(moved, older);
  EXPECT_EQ(std::string(moved, 4), "abcd");
  EXPECT_EQ(arena.Realloc(older, 4, 2), older) << "shrinking an older piece keeps it";
}

TEST(ArenaTest, AlignedRequestsAreAligned) {
  UnsafeArena arena(4096);
  // The one-byte piece leaves the cursor misaligned, so each aligned request below needs a skip.
  arena.Alloc(1);
  for (size_t alignment : {2u, 8u, 16u, 64u, 256u}) {
    EXPECT_TRUE(IsAligned(arena.AllocAligned(3, alignment), alignment)) << alignment;
  }
  // 2000 bytes is above 1024, so both requests get dedicated blocks from the aligned operator new.
  EXPECT_TRUE(IsAligned(arena.AllocAligned(2000, 64), 64)) << "own block";
  EXPECT_TRUE(IsAligned(arena.AllocAligned(2000, 8192), 8192)) << "own block";
}

TEST(ArenaDeathTest, BadAlignmentsDie) {
  UnsafeArena arena(4096);
  EXPECT_DEATH(arena.AllocAligned(8, 3),
               "alignment > 0 && 0 == \\(alignment & \\(alignment - 1\\)\\)");
  // 2 MiB passes the power-of-two check but fails AllocNewBlock's 1 MiB limit.
  EXPECT_DEATH(arena.AllocAligned(8, size_t{1} << 21),
               "Alignment on boundaries greater than 1MB not supported");
}

TEST(ArenaTest, CallersBlockSurvivesResetAndIsNeverFreed) {
  alignas(16) char buffer[512];
  {
    // Starting 3 bytes into a 16-aligned buffer forces a 5-byte skip, which lands on buffer + 8.
    UnsafeArena arena(buffer + 3, sizeof(buffer) - 3);
    char* first = arena.Alloc(1);
    EXPECT_EQ(first, buffer + 8) << "starts at the first 8-aligned byte";
    // 40 × 64 = 2560 bytes cannot fit in the roughly 500-byte caller block, so arena-owned blocks
    // follow.
    for (int i = 0; i < 40; ++i) arena.Alloc(64);
    EXPECT_GT(arena.block_count(), 1);
    arena.Reset();
    EXPECT_EQ(arena.block_count(), 1);
    EXPECT_EQ(arena.Alloc(1), first);
  }
  // Destroying the arena did not free the caller's stack memory (that would crash or be
  // reported by AddressSanitizer); the buffer is still usable.
  buffer[0] = 'x';
  EXPECT_EQ(buffer[0], 'x');
}

TEST(ArenaDeathTest, BlockSizeOfEightDies) {
  EXPECT_DEATH(UnsafeArena(8),
               "block_size_ > static_cast<size_t>\\(kDefaultAlignment\\).*orig_block_size = 8");
}

TEST(ArenaTest, PageAlignedArenaAlignsEveryBlock) {
  const size_t page = static_cast<size_t>(getpagesize());
  UnsafeArena arena(2 * page, /*align_to_page=*/true);
  EXPECT_TRUE(IsAligned(arena.IndexToBlock(0)->mem, page));
  // page + 1 is above (2 × page) / 4, so it gets its own block, rounded up to two pages.
  char* large = arena.Alloc(page + 1);
  EXPECT_TRUE(IsAligned(large, page));
  EXPECT_EQ(arena.IndexToBlock(1)->size, 2 * page) << "whole pages";
  // Eight quarter-page pieces exactly fill block 0, whose cursor the large request left at its
  // start.
  for (int i = 0; i < 8; ++i) arena.Alloc(page / 4);
  for (int i = 0; i < arena.block_count(); ++i) {
    EXPECT_TRUE(IsAligned(arena.IndexToBlock(i)->mem, page)) << i;
  }
}

TEST(ArenaDeathTest, PageAlignedArenaNeedsWholePages) {
  EXPECT_DEATH(UnsafeArena(100, /*align_to_page=*/true), "block_size is not a multiple");
}

TEST(SafeArenaTest, ThreadsGetDisjointPieces) {
  SafeArena arena(1024);
  constexpr int kThreads = 4;
  constexpr int kPieces = 500;
  std::vector<std::vector<char*>> pieces(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread fills its pieces with its own index; overlapping pieces would show another
    // thread's byte in the check below.
    threads.emplace_back([&arena, &pieces, t] {
      for (int i = 0; i < kPieces; ++i) {
        char* piece = arena.Alloc(24);
        std::memset(piece, t, 24);
        pieces[t].push_back(piece);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (char* piece : pieces[t]) {
      ASSERT_EQ(std::count(piece, piece + 24, static_cast<char>(t)), 24) << "thread " << t;
    }
  }
}

TEST(SafeArenaTest, ReallocAndFreeBehaveAsTheUnsafeOnes) {
  SafeArena arena(4096);
  char* older = arena.Alloc(4);
  std::memcpy(older, "abcd", 4);
  char* last = arena.Alloc(4);
  EXPECT_EQ(arena.Realloc(last, 4, 16), last);
  char* moved = arena.Realloc(older, 4, 8);
  EXPECT_EQ(std::string(moved, 4), "abcd");
  // `moved` is the newest piece after the copy, so freeing its 8 bytes takes it back.
  arena.Free(moved, 8);
  EXPECT_EQ(arena.Alloc(8), moved);
  arena.Reset();
  EXPECT_EQ(arena.Alloc(1), arena.IndexToBlock(0)->mem);
}

TEST(ArenaStringTest, LengthPrefixes) {
  struct Case {
    size_t length;
    size_t prefix;
  };
  // 127 is the largest one-byte length, and 128 switches to the four-byte complemented form. At
  // 70004 bytes, the last case is above a quarter of the block and gets a block of its own.
  for (const Case& c : std::vector<Case>{{1, 1}, {127, 1}, {128, 4}, {70000, 4}}) {
    UnsafeArena arena(4096);
    const std::string text(c.length, 'q');
    NUVIOx_strings::ArenaString s;
    s.assign(text, &arena);
    EXPECT_EQ(s.view(), text) << c.length;
    EXPECT_EQ(s.size(), c.length);
    const auto last_prefix_byte = static_cast<unsigned char>(s.data()[-1]);
    EXPECT_EQ((last_prefix_byte & 0x80) != 0, c.prefix == 4) << c.length;
    if (c.prefix == 1) {
      EXPECT_EQ(last_prefix_byte, c.length);
    } else {
      uint32_t stored = 0;
      for (int i = 0; i < 4; ++i) {
        // This rebuilds the little-endian value from the four bytes before data().
        stored |= uint32_t{static_cast<unsigned char>(s.data()[i - 4])} << (8 * i);
      }
      EXPECT_EQ(stored, ~static_cast<uint32_t>(c.length));
    }
  }
}

TEST(ArenaStringTest, EmptyTextIsNullAndUsesNoMemory) {
  UnsafeArena arena(4096);
  char* before = arena.Alloc(1);
  NUVIOx_strings::ArenaString s;
  s.assign("abc", &arena);
  s.assign("", &arena);
  EXPECT_EQ(s.data(), nullptr);
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.view(), "");
  // "abc" took a 1-byte prefix plus 3 characters, so the cursor moved 4, and the empty assign took
  // nothing.
  EXPECT_EQ(arena.Alloc(1), before + 1 + 4) << "only the non-empty text took memory";
}

TEST(ArenaStringTest, EqualityComparesContents) {
  UnsafeArena arena(4096);
  NUVIOx_strings::ArenaString a, b, c;
  a.assign("name", &arena);
  b.assign("name", &arena);
  c.assign("other", &arena);
  // The two strings are separate copies in the arena, yet they compare equal by content.
  EXPECT_NE(a.data(), b.data());
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

}  // namespace
