/*
 * Unit tests for DataBuffer, a linked chain of DataBufferBlock records, and for the DataPosition
 * and TrackingDataPosition cursors that read it. The tests build buffers through Append, Prepend,
 * raw, external and borrowed blocks, and check block layout through head(), next, begin, mem_start
 * and capacity(). They then check which moves copy bytes and which share or relink blocks:
 * CopyFrom, AppendBuffer, AppendBufferN, CopyTo and the remove calls. Tracking positions are
 * registered with their buffer, so every removal, swap, clear or destruction must move or detach
 * them; many tests assert those offsets. Helpers at the top read a buffer back as a string and
 * list its blocks.
 */
#include "iobuffer/databuffer.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "absl/strings/string_view.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

using ::testing::ElementsAre;

// All bytes of `buffer`, read through a fresh position.
std::string Contents(const DataBuffer& buffer) {
  // A new untracked position starts at offset 0, and reading exactly length() bytes must succeed,
  // so a length that disagrees with the blocks fails the calling test here.
  DataPosition pos(&buffer);
  std::string out;
  EXPECT_TRUE(pos.ReadToString(&out, buffer.length()));
  return out;
}

// Block-by-block lengths, in chain order, used to assert how an operation split or joined blocks.
std::vector<int64_t> BlockLengths(const DataBuffer& buffer) {
  std::vector<int64_t> lengths;
  for (const DataBufferBlock* b = buffer.head(); b != nullptr; b = b->next) {
    lengths.push_back(b->length());
  }
  return lengths;
}

// The block records themselves, so tests can compare identities and capacities.
std::vector<const DataBufferBlock*> Blocks(const DataBuffer& buffer) {
  std::vector<const DataBufferBlock*> blocks;
  for (const DataBufferBlock* b = buffer.head(); b != nullptr; b = b->next) blocks.push_back(b);
  return blocks;
}

// A deterministic pattern that cycles through 26 characters from `first`, so offsets can be
// checked by value: Bytes(3) is "abc" and Bytes(28) ends in "ab".
std::string Bytes(int n, char first = 'a') {
  std::string s(n, ' ');
  for (int i = 0; i < n; ++i) s[i] = static_cast<char>(first + i % 26);
  return s;
}

// Release function for external memory that the test keeps owning.
void KeepMemory(void*) {}

// A buffer whose blocks hold exactly `pieces`, each as its own external block.
class SplitBuffer {
 public:
  // Each piece is stored on the heap before it is appended, so its bytes keep their address when
  // storage_ grows and the external block keeps pointing at them.
  explicit SplitBuffer(const std::vector<std::string>& pieces) : buffer_(1024, 0, 0) {
    for (const std::string& piece : pieces) {
      storage_.push_back(std::make_unique<std::string>(piece));
      buffer_.AppendExternalMemory(*storage_.back(), nullptr, &KeepMemory);
    }
  }
  DataBuffer& buffer() { return buffer_; }

 private:
  // storage_ is declared before buffer_, so buffer_ is destroyed first and never outlives the
  // bytes its external blocks point into.
  std::vector<std::unique_ptr<std::string>> storage_;
  DataBuffer buffer_;
};

// Counts calls of an external-memory release function.
void CountRelease(void* counter) { ++*static_cast<int*>(counter); }

// The cases check that the maximum is raised to at least 128 and that an initial size of 0 means
// the maximum. The {100, 0, 50} case shows the minimum clamps only the maximum, and the later
// setter calls show that lowering the maximum lowers the block size, while set_block_size above
// the maximum raises both.
TEST(DataBufferTest, BlockSizeSettings) {
  struct Case {
    int max_block, headroom, initial;
    int want_max, want_block;
  };
  for (const Case& c : std::vector<Case>{{0, 0, 0, 128, 128},
                                         {1024, 16, 0, 1024, 1024},
                                         {4096, 0, 512, 4096, 512},
                                         {4096, 0, 4096, 4096, 4096},
                                         {100, 0, 50, 128, 50}}) {
    DataBuffer buffer(c.max_block, c.headroom, c.initial);
    EXPECT_EQ(buffer.max_block_size(), c.want_max) << c.max_block << "/" << c.initial;
    EXPECT_EQ(buffer.block_size(), c.want_block) << c.max_block << "/" << c.initial;
  }
  DataBuffer buffer(4096, 0, 512);
  buffer.set_max_block_size(256);
  EXPECT_EQ(buffer.max_block_size(), 256);
  EXPECT_EQ(buffer.block_size(), 256);
  buffer.set_max_block_size(10);
  EXPECT_EQ(buffer.max_block_size(), 128);
  EXPECT_EQ(buffer.block_size(), 128);
  buffer.set_block_size(2048);
  EXPECT_EQ(buffer.max_block_size(), 2048);
  EXPECT_EQ(buffer.block_size(), 2048);
}

// The head block's capacity holds the 1024-byte block plus 16 bytes of headroom, and data begins
// 16 bytes in. Prepending exactly 16 bytes therefore fills the headroom in place, and the tracking
// position moves from offset 3 to 3 + 16 = 19 while still naming the same byte.
TEST(DataBufferTest, HeadroomTakesSmallPrependWithoutNewBlock) {
  DataBuffer buffer(1024, 16, 0);
  buffer.Append("0123456789", 10);
  ASSERT_EQ(Blocks(buffer).size(), 1u);
  const DataBufferBlock* first = buffer.head();
  EXPECT_GE(first->capacity(), 1040);
  EXPECT_EQ(first->begin - first->mem_start, 16);

  TrackingDataPosition at_digit_3(&buffer);
  at_digit_3.Skip(3);
  buffer.Prepend("ABCDEFGHIJKLMNOP", 16);
  EXPECT_EQ(buffer.head(), first) << "a prepend that fits the headroom must not add a block";
  EXPECT_EQ(first->begin, first->mem_start);
  EXPECT_EQ(Contents(buffer), "ABCDEFGHIJKLMNOP0123456789");
  EXPECT_EQ(at_digit_3.offset(), 19);
  EXPECT_EQ(at_digit_3.Peek().front(), '3');
}

// With only 4 bytes of headroom, a 10-byte prepend is split: the old head takes 4 bytes and
// becomes 4 + 3 = 7 long, and a new head takes 6. The second half checks a position made on an
// empty buffer, which has no block.
TEST(DataBufferTest, PrependBeyondHeadroomSplitsAcrossNewBlock) {
  DataBuffer buffer(1024, 4, 0);
  buffer.Append("xyz", 3);
  TrackingDataPosition at_x(&buffer);
  const std::string front = Bytes(10, 'A');
  buffer.Prepend(front.data(), front.size());
  EXPECT_EQ(Contents(buffer), front + "xyz");
  // The old head's 4 free bytes take the last 4 prepended bytes; a new block takes the other 6.
  EXPECT_THAT(BlockLengths(buffer), ElementsAre(6, 7));
  EXPECT_EQ(at_x.offset(), 10);
  EXPECT_EQ(at_x.Peek().front(), 'x');

  DataBuffer empty(1024, 0, 0);
  TrackingDataPosition detached(&empty);
  empty.Prepend("abc", 3);
  EXPECT_EQ(Contents(empty), "abc");
  EXPECT_EQ(detached.offset(), 3) << "a position without a block goes to the end";
  EXPECT_EQ(detached.Available(), 0u);
}

// Appending one byte at a time still grows blocks by doubling from 512 toward the 4096 maximum.
// Here 512 + 1024 = 1536 bytes fill two blocks, and the remaining 1464 go into a third block of at
// least 2048.
TEST(DataBufferTest, CopiedBlocksDoubleUpToMaximum) {
  DataBuffer buffer(4096, 0, 512);
  const std::string data = Bytes(3000);
  for (char c : data) buffer.Append(&c, 1);
  std::vector<int64_t> capacities;
  for (const DataBufferBlock* b : Blocks(buffer)) capacities.push_back(b->capacity());
  ASSERT_EQ(capacities.size(), 3u);
  EXPECT_GE(capacities[0], 512);
  EXPECT_GE(capacities[1], 1024);
  EXPECT_GE(capacities[2], 2048);
  EXPECT_EQ(Contents(buffer), data);
  EXPECT_EQ(buffer.SlowLength(), 3000);
}

// 64 bytes are copied into an owned, writable block, while 65 bytes become a raw block over the
// caller's memory. The caller must therefore keep `large` alive as long as the buffer.
TEST(DataBufferTest, RawBlockIsCopiedUpTo64BytesAndReferencedAbove) {
  const std::string small = Bytes(64);
  const std::string large = Bytes(65);
  DataBuffer buffer(1024, 0, 0);
  buffer.AppendRawBlock(small.data(), small.size());
  ASSERT_EQ(Blocks(buffer).size(), 1u);
  EXPECT_NE(buffer.head()->begin, small.data());
  EXPECT_TRUE(buffer.head()->IsWritable());

  buffer.AppendRawBlock(large.data(), large.size());
  ASSERT_EQ(Blocks(buffer).size(), 2u);
  const DataBufferBlock* raw = Blocks(buffer)[1];
  EXPECT_EQ(raw->begin, large.data()) << "a raw block above 64 bytes must refer to the caller's bytes";
  EXPECT_TRUE(raw->IsRaw());
  EXPECT_FALSE(raw->IsWritable());
  EXPECT_FALSE(raw->ShouldShare(65)) << "raw blocks are never shared";
  EXPECT_EQ(Contents(buffer), small + large);
}

// First, an empty external piece never enters the chain and its release runs immediately. Then a
// 2000-byte external block is viewed from a second buffer, and the release count shows it runs
// only after both holders are gone.
TEST(DataBufferTest, ExternalMemoryIsReleasedOnceWhenLastHolderGoes) {
  int releases = 0;
  DataBuffer buffer(1024, 0, 0);
  buffer.AppendExternalMemory("", &releases, &CountRelease);
  EXPECT_EQ(releases, 1) << "empty external memory is released at once";
  EXPECT_EQ(buffer.head(), nullptr);

  const std::string bytes = Bytes(2000);
  releases = 0;
  auto shared = std::make_unique<DataBuffer>(1024, 0, 0);
  {
    DataBuffer owner(1024, 0, 0);
    owner.AppendExternalMemory(bytes, &releases, &CountRelease);
    DataPosition pos(&owner);
    shared->CopyFrom(&pos, 2000);  // a view of the external block
    ASSERT_EQ(Blocks(*shared).size(), 1u);
    EXPECT_EQ(shared->head()->begin, bytes.data());
  }
  EXPECT_EQ(releases, 0) << "the view in another buffer still holds the memory";
  EXPECT_EQ(Contents(*shared), bytes);
  shared.reset();
  EXPECT_EQ(releases, 1);
}

// With a 4096 maximum and no initial size, 4096 bytes fill exactly one block. A 999-byte CopyFrom
// copies bytes, while copying the whole block shares it and marks the block read-only in both
// buffers.
TEST(DataBufferTest, CopyFromCopiesBelow1000BytesAndSharesFullBlocks) {
  DataBuffer source(4096, 0, 0);
  const std::string data = Bytes(4096);
  source.Append(data.data(), data.size());
  ASSERT_EQ(Blocks(source).size(), 1u);
  ASSERT_EQ(source.head()->capacity(), 4096);

  DataBuffer small(4096, 0, 0);
  DataPosition pos(&source);
  small.CopyFrom(&pos, 999);
  EXPECT_EQ(pos.offset(), 999);
  EXPECT_NE(small.head()->mem_start, source.head()->mem_start);
  EXPECT_TRUE(source.head()->IsWritable()) << "a plain copy must not share the block";

  DataBuffer large(4096, 0, 0);
  DataPosition start(&source);
  large.CopyFrom(&start, 4096);
  EXPECT_EQ(start.offset(), 4096);
  ASSERT_EQ(Blocks(large).size(), 1u);
  EXPECT_EQ(large.head()->mem_start, source.head()->mem_start) << "a full block is shared";
  EXPECT_FALSE(large.head()->IsWritable());
  EXPECT_FALSE(source.head()->IsWritable());
  EXPECT_EQ(Contents(large), data);

  // Neither buffer may write into the shared memory any more.
  source.Append("!", 1);
  large.Append("?", 1);
  EXPECT_EQ(Contents(source), data + "!");
  EXPECT_EQ(Contents(large), data + "?");
}

// Here the source is one 4096-byte block holding 3000 bytes, about 73% full.
TEST(DataBufferTest, CopyFromCopiesPiecesBelowThreshold) {
  // Pieces of 1000 bytes in 4096-byte blocks are below 75% and copied; raising the threshold
  // to 0% shares them.
  DataBuffer source(4096, 0, 0);
  const std::string data = Bytes(3000);
  source.Append(data.data(), data.size());
  DataBuffer copy(4096, 0, 0);
  DataPosition pos(&source);
  copy.CopyFrom(&pos, 3000);
  EXPECT_NE(copy.head()->mem_start, source.head()->mem_start);

  // FlagSaver restores the copy threshold flag when the test ends, so setting it to 0 does not
  // leak into other tests.
  absl::FlagSaver saver;
  absl::SetFlag(&FLAGS_databuffer_copy_threshold_percent, 0);
  DataBuffer shared(4096, 0, 0);
  DataPosition again(&source);
  shared.CopyFrom(&again, 3000);
  EXPECT_EQ(shared.head()->mem_start, source.head()->mem_start);
  EXPECT_EQ(Contents(shared), data);
}

// Asking for more than remains copies only what exists and leaves the position at the source's
// end. This holds both in the small copy path and for 1500 bytes, which is above the 1000-byte
// copy cutoff.
TEST(DataBufferTest, CopyFromOverrunStopsAtEndOfSource) {
  DataBuffer source(1024, 0, 0);
  source.Append("abc", 3);
  DataBuffer dest(1024, 0, 0);
  DataPosition pos(&source);
  dest.CopyFrom(&pos, 10);
  EXPECT_EQ(Contents(dest), "abc");
  EXPECT_EQ(pos.offset(), 3);

  const std::string big = Bytes(1500);
  DataBuffer big_source(4096, 0, 0);
  big_source.Append(big.data(), big.size());
  DataPosition big_pos(&big_source);
  DataBuffer big_dest(4096, 0, 0);
  big_dest.CopyFrom(&big_pos, 2000);
  EXPECT_EQ(big_dest.length(), 1500);
  EXPECT_EQ(big_pos.offset(), 1500);
  EXPECT_EQ(Contents(big_dest), big);
}

// With 128-byte blocks, 300 bytes sit in blocks of 128, 128 and 44. Removing the 4 bytes before
// at4 shifts later positions down by 4 (10 becomes 6, 200 becomes 196). at3, which lay inside the
// removed range, moves to offset 0 and now names data[4].
TEST(DataBufferTest, RemoveBeforeMovesTrackingPositions) {
  DataBuffer buffer(128, 0, 0);
  const std::string data = Bytes(300);  // three blocks
  buffer.Append(data.data(), data.size());
  TrackingDataPosition at3(&buffer), at4(&buffer), at10(&buffer), at200(&buffer);
  at3.Skip(3);
  at4.Skip(4);
  at10.Skip(10);
  at200.Skip(200);

  buffer.RemoveBefore(at4);
  EXPECT_EQ(buffer.length(), 296);
  EXPECT_EQ(at10.offset(), 6);
  EXPECT_EQ(at3.offset(), 0);
  EXPECT_EQ(at4.offset(), 0);
  EXPECT_EQ(at200.offset(), 196);
  EXPECT_EQ(at3.Peek().front(), data[4]);
  EXPECT_EQ(at10.Peek().front(), data[10]);
  EXPECT_EQ(at200.Peek().front(), data[200]);

  // Across a block boundary: the first block is freed.
  buffer.RemoveBefore(at200);
  EXPECT_EQ(Contents(buffer), data.substr(200));
  EXPECT_EQ(at10.offset(), 0);
  EXPECT_EQ(at200.offset(), 0);
  EXPECT_EQ(buffer.SlowLength(), buffer.length());
}

// RemoveLast moves only positions beyond the new end. After removing 10 bytes, end goes to 290 and
// middle stays at 150. After removing 200 more, middle is clamped to the new end of 90 with
// nothing left to read.
TEST(DataBufferTest, RemoveLastOfEverythingLeavesNoBlocks) {
  DataBuffer buffer(128, 0, 0);
  const std::string data = Bytes(300);
  buffer.Append(data.data(), data.size());
  TrackingDataPosition middle(&buffer), end(&buffer);
  middle.Skip(150);
  end.Skip(300);

  buffer.RemoveLast(10);
  EXPECT_EQ(Contents(buffer), data.substr(0, 290));
  EXPECT_EQ(end.offset(), 290);
  EXPECT_EQ(middle.offset(), 150);

  buffer.RemoveLast(200);  // crosses block boundaries
  EXPECT_EQ(Contents(buffer), data.substr(0, 90));
  EXPECT_EQ(middle.offset(), 90);
  EXPECT_EQ(middle.Available(), 0u);

  // Removing everything frees every block and leaves all tracking positions at offset 0 without a
  // block.
  buffer.RemoveLast(buffer.length());
  EXPECT_EQ(buffer.head(), nullptr);
  EXPECT_EQ(buffer.length(), 0);
  EXPECT_EQ(middle.offset(), 0);
  EXPECT_EQ(end.offset(), 0);

  buffer.Append("new", 3);
  EXPECT_EQ(middle.Peek(), "new") << "detached positions attach to the next data";
}

// Offset 4 lies one byte into the "def" block, so RemoveAfter keeps that one byte as a shortened
// block. A position at 8 is pulled back to the cut.
TEST(DataBufferTest, RemoveAfterCutsAtPosition) {
  SplitBuffer split({"abc", "def", "ghi"});
  DataBuffer& buffer = split.buffer();
  TrackingDataPosition cut(&buffer), beyond(&buffer);
  cut.Skip(4);
  beyond.Skip(8);
  buffer.RemoveAfter(cut);
  EXPECT_EQ(Contents(buffer), "abcd");
  EXPECT_EQ(beyond.offset(), 4);
  EXPECT_EQ(beyond.Available(), 0u);
  EXPECT_THAT(BlockLengths(buffer), ElementsAre(3, 1));
}

// SpaceUsed is checked as a fixed 64 plus 128 + 64 per block. After Clear the data blocks are gone
// but up to 8 empty records stay, giving 64 + 64 * 8 = 576.
TEST(DataBufferTest, ClearDetachesPositionsAndRecyclesRecords) {
  DataBuffer buffer(128, 0, 0);
  const std::string data = Bytes(1000);
  buffer.Append(data.data(), data.size());
  TrackingDataPosition pos(&buffer);
  pos.Skip(500);
  const int64_t before = buffer.SpaceUsed();
  EXPECT_EQ(before, 64 + static_cast<int64_t>(Blocks(buffer).size()) * (128 + 64));
  buffer.Clear();
  EXPECT_EQ(buffer.length(), 0);
  EXPECT_EQ(pos.offset(), 0);
  EXPECT_EQ(pos.block(), nullptr);
  EXPECT_EQ(buffer.SpaceUsed(), 64 + 64 * 8) << "at most 8 records are kept";
  EXPECT_EQ(buffer.DebugString(), "");
  buffer.Append("x", 1);
  EXPECT_EQ(pos.Peek(), "x");
}

// AppendBuffer empties its source in both paths. A 4-byte source is copied into dest's writable
// tail, and its position goes to offset 0. A 1500-byte source has its block records moved into
// dest's chain, so its position is left with no block.
TEST(DataBufferTest, AppendBufferCopiesSmallAndLinksLarge) {
  DataBuffer dest(1024, 0, 0);
  dest.Append("head:", 5);
  DataBuffer small(1024, 0, 0);
  small.Append("tail", 4);
  TrackingDataPosition small_pos(&small);
  small_pos.Skip(2);
  dest.AppendBuffer(&small);
  EXPECT_EQ(Contents(dest), "head:tail");
  EXPECT_EQ(Blocks(dest).size(), 1u) << "fewer than 1000 bytes go into the writable tail";
  EXPECT_EQ(small.length(), 0);
  EXPECT_EQ(small_pos.offset(), 0);

  DataBuffer large(1024, 0, 0);
  const std::string data = Bytes(1500);
  large.Append(data.data(), data.size());
  const DataBufferBlock* large_head = large.head();
  TrackingDataPosition large_pos(&large);
  large_pos.Skip(700);
  dest.AppendBuffer(&large);
  EXPECT_EQ(Contents(dest), "head:tail" + data);
  EXPECT_EQ(Blocks(dest)[1], large_head) << "a large buffer's blocks are relinked";
  EXPECT_EQ(large.head(), nullptr);
  EXPECT_EQ(large_pos.offset(), 0);
  EXPECT_EQ(large_pos.block(), nullptr);
}

// Offsets in "abc" + "defgh" are a0 b1 c2 d3 e4 f5 g6 h7. Taking 5 bytes moves the whole "abc"
// block and shares "de" from the second block. at1, inside the moved block, falls to the start of
// the remaining "fgh", and at6 ('g') becomes 6 - 5 = 1.
TEST(DataBufferTest, AppendBufferNMovesWholeBlocksAndSharesOrCopiesTheRest) {
  SplitBuffer split({"abc", "defgh"});
  DataBuffer& source = split.buffer();
  TrackingDataPosition at1(&source), at6(&source);
  at1.Skip(1);
  at6.Skip(6);
  DataBuffer dest(1024, 0, 0);
  dest.AppendBufferN(&source, 5);
  EXPECT_EQ(Contents(dest), "abcde");
  EXPECT_EQ(Contents(source), "fgh");
  EXPECT_EQ(at1.offset(), 0);
  EXPECT_EQ(at1.Peek(), "fgh");
  EXPECT_EQ(at6.offset(), 1);
  EXPECT_EQ(at6.Peek(), "gh");
  // External blocks are full (length == capacity), so their partial piece is shared.
  EXPECT_FALSE(Blocks(dest).back()->IsWritable());

  // A block's piece is copied when the block is less than 75% full and the destination's tail
  // has room for the piece.
  DataBuffer sparse(4096, 0, 0);
  // 10 bytes in a 4096-byte block is far below 75% full, so the 4-byte piece is copied into
  // dest2's existing tail. The source block stays writable, and a count of 0 moves nothing.
  sparse.Append("0123456789", 10);
  DataBuffer dest2(4096, 0, 0);
  dest2.Append("-", 1);
  dest2.AppendBufferN(&sparse, 4);
  EXPECT_EQ(Contents(dest2), "-0123");
  EXPECT_EQ(Blocks(dest2).size(), 1u);
  EXPECT_TRUE(sparse.head()->IsWritable());
  EXPECT_EQ(Contents(sparse), "456789");

  dest2.AppendBufferN(&sparse, 0);
  EXPECT_EQ(Contents(sparse), "456789");
}

// GetAppendBuffer lends writable room in the tail block without changing length(). Passing that
// same pointer to Append commits the 4 written bytes.
TEST(DataBufferTest, GetAppendBufferLendsRoomThatAppendCommits) {
  DataBuffer buffer(1024, 0, 0);
  char scratch[16];
  size_t allocated = 0;
  char* room = buffer.GetAppendBuffer(4, 8, scratch, sizeof(scratch), &allocated);
  ASSERT_NE(room, scratch);
  EXPECT_GE(allocated, 1024u);
  EXPECT_EQ(buffer.length(), 0) << "lent room is not data yet";
  std::memcpy(room, "fill", 4);
  buffer.Append(room, 4);
  EXPECT_EQ(Contents(buffer), "fill");

  // A request larger than the largest block falls back to the scratch.
  char big_scratch[4096];
  room = buffer.GetAppendBuffer(2000, 2000, big_scratch, sizeof(big_scratch), &allocated);
  EXPECT_EQ(room, big_scratch);
  EXPECT_EQ(allocated, sizeof(big_scratch));
  // The expected value is 1024 - 4 + 1 = 1021, from the block size less the 4 committed bytes,
  // plus one.
  EXPECT_EQ(buffer.MinAppendExternalMemoryLength(), static_cast<size_t>(1024 - 4 + 1));
}

// AppendN returns a contiguous region the caller fills. 100 bytes fit a 128-byte block, while 200
// bytes get a block of exactly 200 capacity instead of being split.
TEST(DataBufferTest, AppendNReservesContiguousBytes) {
  DataBuffer buffer(128, 8, 0);
  EXPECT_EQ(buffer.AppendN(0), nullptr);
  char* p = buffer.AppendN(100);
  std::memset(p, 'x', 100);
  char* q = buffer.AppendN(200);  // larger than a block: its own block
  std::memset(q, 'y', 200);
  EXPECT_EQ(Contents(buffer), std::string(100, 'x') + std::string(200, 'y'));
  EXPECT_EQ(Blocks(buffer).back()->capacity(), 200);
}

// AppendPieces skips the empty piece and spreads the 200-byte piece across 128-byte blocks.
// CopyBuffer of the buffer onto itself must copy the original content once, doubling it. Because
// every resulting block is writable, CopyBuffer copied bytes rather than sharing blocks.
TEST(DataBufferTest, AppendPiecesAndCopyBuffer) {
  DataBuffer buffer(128, 0, 0);
  const std::string long_piece = Bytes(200);
  buffer.AppendPieces({"one", "", long_piece, "three"});
  EXPECT_EQ(Contents(buffer), "one" + long_piece + "three");

  DataBuffer copy(128, 0, 0);
  copy.CopyBuffer(&buffer);
  copy.CopyBuffer(&copy);
  const std::string once = "one" + long_piece + "three";
  EXPECT_EQ(Contents(copy), once + once);
  for (const DataBufferBlock* b : Blocks(copy)) EXPECT_TRUE(b->IsWritable());
}

// Equals compares bytes only: "ab|cdef|g" equals "abc|defg", and self-comparison is true. A
// differing last byte or a shorter buffer is unequal.
TEST(DataBufferTest, EqualsIgnoresBlockSplits) {
  SplitBuffer a({"ab", "cdef", "g"});
  SplitBuffer b({"abc", "defg"});
  SplitBuffer c({"abc", "defh"});
  SplitBuffer d({"abc"});
  EXPECT_TRUE(a.buffer().Equals(b.buffer()));
  EXPECT_TRUE(a.buffer().Equals(a.buffer()));
  EXPECT_FALSE(a.buffer().Equals(c.buffer()));
  EXPECT_FALSE(a.buffer().Equals(d.buffer()));
}

// Swap exchanges data and settings: a takes b's 256 maximum. The tracking position follows its
// bytes into b and stays registered there, as RemoveBefore on b and HasTrackingPositions show.
TEST(DataBufferTest, SwapMovesPositionsWithTheirData) {
  DataBuffer a(1024, 0, 0), b(256, 0, 0);
  a.Append("alpha", 5);
  b.Append("beta", 4);
  TrackingDataPosition in_a(&a);
  in_a.Skip(2);
  a.Swap(&b);
  EXPECT_EQ(Contents(a), "beta");
  EXPECT_EQ(Contents(b), "alpha");
  EXPECT_EQ(in_a.buffer(), &b);
  EXPECT_EQ(in_a.Peek(), "pha");
  EXPECT_EQ(a.max_block_size(), 256);
  b.RemoveBefore(in_a);
  EXPECT_EQ(Contents(b), "pha");
  EXPECT_FALSE(a.HasTrackingPositions());
  EXPECT_TRUE(b.HasTrackingPositions());
}

// pa.Swap(&pb) exchanges buffers and offsets, so pa ends in b at offset 5 and must be
// re-registered with b for RemoveBefore to move it to 0. pb, now in a, is reset into b, which
// leaves a with no tracking positions, and Clear detaches pb entirely.
TEST(DataBufferTest, TrackingPositionSwapAndReset) {
  DataBuffer a(1024, 0, 0), b(1024, 0, 0);
  a.Append("aaaa", 4);
  b.Append("bbbbbb", 6);
  TrackingDataPosition pa(&a), pb(&b);
  pa.Skip(1);
  pb.Skip(5);
  pa.Swap(&pb);
  EXPECT_EQ(pa.buffer(), &b);
  EXPECT_EQ(pa.offset(), 5);
  b.RemoveBefore(pa);  // pa must now be registered with b
  EXPECT_EQ(pa.offset(), 0);
  pb.Reset(&b);
  EXPECT_EQ(pb.buffer(), &b);
  EXPECT_FALSE(a.HasTrackingPositions());
  pb.Clear();
  EXPECT_EQ(pb.buffer(), nullptr);
}

// A tracking position may outlive its buffer; the buffer's destruction clears both its buffer and
// block pointers.
TEST(DataBufferTest, DestroyingBufferDetachesPositions) {
  TrackingDataPosition outlives;
  {
    DataBuffer buffer(1024, 0, 0);
    buffer.Append("x", 1);
    outlives.Reset(&buffer);
  }
  EXPECT_EQ(outlives.buffer(), nullptr);
  EXPECT_EQ(outlives.block(), nullptr);
}

// The 70-byte tail is above the 64-byte copy limit, so it becomes its own raw block. Peek at the
// end of "ab" must pass over the empty blocks between them and return the whole tail, without
// advancing the offset.
TEST(DataPositionTest, PeekSkipsEmptyBlockEnds) {
  DataBuffer buffer(128, 0, 0);
  char scratch[200];
  size_t allocated;
  buffer.Append("ab", 2);
  buffer.GetAppendBuffer(200, 200, scratch, sizeof(scratch), &allocated);  // empty block
  buffer.AppendRawBlock(Bytes(100).data(), 0);
  const std::string tail = Bytes(70);
  buffer.AppendRawBlock(tail.data(), tail.size());
  DataPosition pos(&buffer);
  pos.Skip(2);
  EXPECT_EQ(pos.Peek(), tail);
  EXPECT_EQ(pos.offset(), 2);
}

// PeekFallback assembles bytes that span blocks into either the caller's array or a scratch
// string, and returns null when fewer bytes remain: 9 requested, but only 8 are left after offset
// 1. None of the calls move the position.
TEST(DataPositionTest, PeekFallbackGathersAcrossBlocks) {
  SplitBuffer split({"abc", "def", "ghi"});
  DataPosition pos(&split.buffer());
  pos.Skip(1);
  char dst[8];
  EXPECT_EQ(absl::string_view(pos.PeekFallback(5, dst, nullptr), 5), "bcdef");
  std::string scratch;
  EXPECT_EQ(absl::string_view(pos.PeekFallback(8, nullptr, &scratch), 8), "bcdefghi");
  EXPECT_EQ(pos.PeekFallback(9, dst, nullptr), nullptr);
  EXPECT_EQ(pos.offset(), 1);
}

// Requests beyond the remaining 6 bytes, or negative, fail without touching the output or the
// offset. A successful ReadToString appends to existing contents rather than replacing them, and
// ReadToBuffer refuses 3 when only 2 bytes remain.
TEST(DataPositionTest, ReadToStringAndBufferRefuseMoreThanAvailable) {
  SplitBuffer split({"abc", "def"});
  DataPosition pos(&split.buffer());
  std::string out = "x";
  EXPECT_FALSE(pos.ReadToString(&out, 7));
  EXPECT_FALSE(pos.ReadToString(&out, -1));
  EXPECT_EQ(out, "x");
  EXPECT_EQ(pos.offset(), 0);
  EXPECT_TRUE(pos.ReadToString(&out, 4));
  EXPECT_EQ(out, "xabcd");
  char dst[4];
  EXPECT_FALSE(pos.ReadToBuffer(dst, 3));
  EXPECT_TRUE(pos.ReadToBuffer(dst, 2));
  EXPECT_EQ(absl::string_view(dst, 2), "ef");
  EXPECT_EQ(pos.Available(), 0u);
}

// Pieces are split across blocks so the helper must decode across block boundaries. The helper
// returns the bytes consumed, 0 on failure, and the loop asserts the offset advanced by exactly
// that count.
TEST(DataPositionTest, ReadVarint32HelperTable) {
  struct Case {
    std::vector<std::string> pieces;  // the bytes, split into blocks
    int want_used;
    uint32_t want_value;
  };
  const std::vector<Case> cases = {
      {{"\x05"}, 1, 5},
      {{"\x80", "\x01"}, 2, 128},
      {{"\x80\x80", "\x80\x80\x0F"}, 5, 4026531840u},
      {{"\xFF\xFF\xFF\xFF\x0F"}, 5, 4294967295u},
      {{"\x80\x80\x80\x80\x10"}, 0, 0},  // fifth byte above 15
      {{"\x80\x80\x80\x80\x8F"}, 0, 0},
      {{"\x80\x80"}, 0, 0},  // data ends inside the varint
      {{}, 0, 0},
  };
  for (const Case& c : cases) {
    SplitBuffer split(c.pieces);
    DataPosition pos(&split.buffer());
    uint32_t value = 7;
    const int used = pos.ReadVarint32Helper(&value);
    EXPECT_EQ(used, c.want_used) << testing::PrintToString(c.pieces);
    EXPECT_EQ(pos.offset(), used);
    if (used > 0) {
      EXPECT_EQ(value, c.want_value);
    } else {
      EXPECT_EQ(value, 7u) << "a failed read must not store a value";
    }
  }
}

// The first value spans two blocks and consumes 10 bytes. The next call reads the single trailing
// byte, and a third call at the end returns 0. An unfinished varint returns 0 and leaves the
// offset unchanged.
TEST(DataPositionTest, ReadVarint64Helper) {
  SplitBuffer split({"\xFF\xFF\xFF\xFF\xFF", "\xFF\xFF\xFF\xFF\x01", "\x2A"});
  DataPosition pos(&split.buffer());
  uint64_t value = 0;
  EXPECT_EQ(pos.ReadVarint64Helper(&value), 10);
  EXPECT_EQ(value, ~uint64_t{0});
  EXPECT_EQ(pos.ReadVarint64Helper(&value), 1);
  EXPECT_EQ(value, 42u);
  EXPECT_EQ(pos.ReadVarint64Helper(&value), 0);

  SplitBuffer cut({"\x80\x80"});
  DataPosition at_cut(&cut.buffer());
  EXPECT_EQ(at_cut.ReadVarint64Helper(&value), 0);
  EXPECT_EQ(at_cut.offset(), 0);
}

// A sink that keeps external memory and records how each piece arrived.
class RecordingSink : public NUVIOx_strings::ByteSink {
 public:
  // Runs every release function the sink was handed, so external memory given to the sink is
  // released exactly when the sink goes.
  ~RecordingSink() override {
    for (auto& [arg, release] : held_) release(arg);
  }
  // Counts pieces that arrived as copies, so tests can tell copied bytes from views.
  void Append(const char* data, size_t n) override {
    contents_.append(data, n);
    ++copies_;
  }
  void AppendExternalMemory(absl::string_view data, void* arg, void (*release)(void*)) override {
    contents_.append(data.data(), data.size());
    held_.emplace_back(arg, release);
  }
  // Pieces shorter than this are expected to reach the sink through Append rather than as external
  // memory, as the 50-byte CopyTo below checks.
  size_t MinAppendExternalMemoryLength() const override { return 100; }

  const std::string& contents() const { return contents_; }
  int copies() const { return copies_; }
  size_t external() const { return held_.size(); }

 private:
  std::string contents_;
  int copies_ = 0;
  std::vector<std::pair<void*, void (*)(void*)>> held_;
};

// 2048 bytes fill two full 1024-byte blocks, and each is handed to the sink as one view, which
// marks the blocks read-only. The buffer's data stays readable after the sink releases its views.
TEST(DataPositionTest, CopyToHandsLargePiecesAsViews) {
  DataBuffer buffer(1024, 0, 0);
  const std::string data = Bytes(2048);
  buffer.Append(data.data(), data.size());
  const std::string tail = "small";
  {
    RecordingSink sink;
    DataPosition pos(&buffer);
    pos.CopyTo(&sink, 2048);
    EXPECT_EQ(sink.contents(), data);
    EXPECT_EQ(sink.external(), 2u) << "two full blocks become views";
    EXPECT_EQ(pos.offset(), 2048);
    EXPECT_FALSE(buffer.head()->IsWritable());
  }  // the sink releases the views; the buffer still owns its blocks
  EXPECT_EQ(Contents(buffer), data);

  RecordingSink sink;
  DataPosition pos(&buffer);
  pos.CopyTo(&sink, 50);  // below the sink's external minimum
  EXPECT_EQ(sink.external(), 0u);
  EXPECT_EQ(sink.contents(), data.substr(0, 50));

  DataBuffer as_sink(1024, 0, 0);
  // 50 + 1998 = 2048, so this drains the buffer.
  pos.CopyTo(&as_sink, 1998);  // a DataBuffer sink goes through CopyFrom
  EXPECT_EQ(Contents(as_sink), data.substr(50));
  EXPECT_EQ(pos.Available(), 0u);
}

// SlowDiff counts the bytes between two block/pointer pairs. From offset 1 of "abc" to offset 1 of
// "de" that is 2 + 1 = 3.
TEST(DataBufferTest, DebugStrings) {
  SplitBuffer split({"abc", "de"});
  EXPECT_EQ(split.buffer().DebugString(),
            "DataBuffer blocks:\n  [Length: 3 Real length: 3]\n  [Length: 2 Real length: 2]\n");
  DataPosition pos(&split.buffer());
  EXPECT_EQ(pos.DebugString(), "[Length: 3 Real length: 3]");
  EXPECT_EQ(DataPosition().DebugString(), "Empty!");
  EXPECT_EQ(DataBuffer::SlowDiff(split.buffer().head(), split.buffer().head()->begin + 1,
                                 split.buffer().head()->next,
                                 split.buffer().head()->next->begin + 1),
            3);
}

// MutablePeek edits bytes in place when the block is owned and writable. For an external block it
// returns an empty span.
TEST(DataBufferTest, MutablePeekOnlyOnWritableBlocks) {
  DataBuffer buffer(1024, 0, 0);
  buffer.Append("abc", 3);
  TrackingDataPosition pos(&buffer);
  absl::Span<char> piece = pos.MutablePeek();
  ASSERT_EQ(piece.size(), 3u);
  piece[0] = 'X';
  EXPECT_EQ(Contents(buffer), "Xbc");
  SplitBuffer external({"abc"});
  TrackingDataPosition ext(&external.buffer());
  EXPECT_TRUE(ext.MutablePeek().empty());
}

// GetAppendBuffer requires a minimum of at least 1, and scratch at least as large as the minimum.
// Each violation must abort with the quoted condition.
TEST(DataBufferDeathTest, GetAppendBufferPreconditions) {
  DataBuffer buffer(1024, 0, 0);
  char scratch[4];
  size_t allocated;
  EXPECT_DEATH(buffer.GetAppendBuffer(0, 0, scratch, 4, &allocated), "min_capacity >= 1u");
  EXPECT_DEATH(buffer.GetAppendBuffer(8, 8, scratch, 4, &allocated),
               "scratch_capacity >= min_capacity");
}

}  // namespace
