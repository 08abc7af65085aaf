/*
 * Tests Chain, a byte sequence held either as short data inside the chain object or as a list of
 * blocks that may be shared with other chains, cords or strings. Each test checks contents, the
 * exact DumpStructure text, the memory estimate, or data pointers compared with the source buffer
 * to tell whether bytes were shared or copied. Most tests build one block of an exact size with
 * InternalBlockChain and then copy the chain, because unique and shared last blocks take different
 * paths when appending or removing. A randomized test replays mixed operations against a
 * std::string model, and a threaded test reads shared blocks while another copy appends.
 */
#include "skarnel/base/chain.h"

#include <cstring>
#include <iomanip>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "absl/strings/cord.h"
#include "absl/strings/match.h"
#include "gtest/gtest.h"
#include "skarnel/base/sized_shared_buffer.h"
#include "skarnel/base/zeros.h"

namespace skarnel {
namespace {

// Captures DumpStructure's text so a test can compare the whole layout at once: size, memory, and
// each block with its kind and spare room.
std::string Dump(const Chain& chain) {
  std::ostringstream out;
  chain.DumpStructure(out);
  return out.str();
}

// Cycles through 26 consecutive characters starting at `first`, so Pattern(3, 'x') is "xyz" and
// Pattern(28) ends in "ab"; misplaced or reordered bytes then show up in any comparison.
std::string Pattern(size_t length, char first = 'a') {
  std::string text(length, '\0');
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>(first + i % 26);
  return text;
}

// Views of each block in iteration order; tests compare their data pointers with the source to see
// which bytes were shared rather than copied.
std::vector<absl::string_view> BlockContents(const Chain& chain) {
  std::vector<absl::string_view> contents;
  for (Chain::BlockIterator iter = chain.blocks().begin(); iter != chain.blocks().end(); ++iter) {
    contents.push_back(*iter);
  }
  return contents;
}

// True when any chunk of `cord` starts inside `memory`, meaning the cord refers to those bytes
// rather than a copy; a chunk that starts before `memory` and runs into it is not detected.
bool CordSharesMemory(const absl::Cord& cord, absl::string_view memory) {
  for (absl::string_view chunk : cord.Chunks()) {
    if (chunk.data() >= memory.data() && chunk.data() < memory.data() + memory.size()) {
      return true;
    }
  }
  return false;
}

// A chain of one internal block holding exactly `text`.
Chain InternalBlockChain(absl::string_view text) {
  Chain chain;
  Chain::Options options;
  // The hint asks for a block sized to the text, which also keeps texts of a few hundred bytes in
  // a block instead of the short data.
  options.size_hint = text.size();
  chain.Append(text, options);
  return chain;
}

// An empty chain owns no block, so its estimate and dump show the chain object alone.
TEST(ChainTest, EmptyChainDumpAndMemory) {
  const Chain chain;
  EXPECT_EQ(Dump(chain), "chain {\n  size: 0 memory: 40\n}\n");
  EXPECT_EQ(chain.EstimateMemory(), 40u);
  EXPECT_TRUE(chain.blocks().empty());
  EXPECT_EQ(std::string(chain), "");
}

TEST(ChainTest, AppendBufferUsesTheShortDataUnlessAHintAsksForMore) {
  Chain chain;
  // Sixteen bytes fit in the short data, so no block is made and memory stays at the chain's own
  // size.
  const absl::Span<char> room = chain.AppendBuffer(1, 16, 16);
  EXPECT_EQ(room.size(), 16u);
  EXPECT_EQ(chain.size(), 16u);
  EXPECT_EQ(Dump(chain), "chain {\n  size: 16 memory: 40\n}\n");

  Chain hinted;
  Chain::Options options;
  options.size_hint = 100;
  // With the hint of 100, the room comes from a block of 100 bytes instead: 16 in use and 84
  // after, as the dump shows.
  const absl::Span<char> block_room = hinted.AppendBuffer(1, 16, 16, options);
  EXPECT_EQ(block_room.size(), 16u);
  EXPECT_EQ(Dump(hinted),
            "chain {\n  size: 16 memory: 172\n  block { size: 16 space_after: 84 }\n}\n");
}

TEST(ChainTest, TenShortBytesGrowIntoA256ByteBlock) {
  Chain chain;
  // Ten bytes sit in the short data; asking for ten more does not fit there, so the short data
  // moves into a new block together with the new room.
  chain.Append("0123456789");
  const absl::Span<char> room = chain.AppendBuffer(10, 10, 10);
  EXPECT_EQ(room.size(), 10u);
  std::memcpy(room.data(), "abcdefghij", 10);
  // Capacity 10 + max(10, 6, min(max(10, 246), 65,526)) = 256, allocated with its header.
  EXPECT_EQ(Dump(chain),
            "chain {\n  size: 20 memory: 328\n  block { size: 20 space_after: 236 }\n}\n");
  EXPECT_EQ(std::string(chain), "0123456789abcdefghij");
}

TEST(ChainTest, ZeroMinLengthOnASharedLastBlockChangesNothing) {
  Chain chain = InternalBlockChain(Pattern(1000));
  // A second reference makes the block shared, so `chain` cannot write into it.
  const Chain other = chain;
  const std::string before = Dump(chain);
  // With a minimum of 0, the shared last block is not replaced: both calls return empty spans and
  // the size and dump stay as before.
  EXPECT_TRUE(chain.AppendBuffer(0, 100, 100).empty());
  EXPECT_TRUE(chain.PrependBuffer(0, 100, 100).empty());
  EXPECT_EQ(chain.size(), 1000u);
  EXPECT_EQ(Dump(chain), before);
}

TEST(ChainTest, AppendBufferGivesTheRoomOfAUniqueLastBlock) {
  Chain chain;
  Chain::Options options;
  options.size_hint = 400;
  chain.Append(absl::string_view(Pattern(300)), options);  // a block of 400, 100 free
  ASSERT_EQ(chain.blocks().size(), 1u);
  // The room is capped both by the 100 free bytes and by the maximum of 60, so 60 comes back;
  // AppendBuffer(0) then offers the 40 bytes left in the same block.
  const absl::Span<char> room = chain.AppendBuffer(1, 1000, 60);
  EXPECT_EQ(room.size(), 60u);
  EXPECT_EQ(chain.AppendBuffer(0).size(), 40u);
  EXPECT_EQ(chain.blocks().size(), 1u);
}

TEST(ChainTest, ASharedTinyLastBlockIsReplacedByALargerBlock) {
  Chain chain = InternalBlockChain(Pattern(200));
  const Chain other = chain;
  // The shared 200-byte block cannot take new bytes, so a new block holds a copy of them plus
  // 1,000 bytes of room; the block count stays 1 and `other` keeps the old bytes.
  const absl::Span<char> room = chain.AppendBuffer(1000, 1000, 1000);
  EXPECT_EQ(room.size(), 1000u);
  ASSERT_EQ(chain.blocks().size(), 1u);
  EXPECT_EQ((*chain.blocks().begin()).substr(0, 200), Pattern(200));
  EXPECT_EQ(std::string(other), Pattern(200));
}

TEST(ChainTest, PrependBufferFillsFromTheFront) {
  Chain chain;
  chain.Append("world");
  chain.Prepend("hello ");
  EXPECT_EQ(std::string(chain), "hello world");
  const std::string big = Pattern(5000);
  // Prepending 5,000 bytes moves the chain past its short data; the later one-byte prepend checks
  // that order is kept at the front of a block chain.
  chain.Prepend(big);
  EXPECT_EQ(std::string(chain), big + "hello world");
  chain.Prepend(std::string("x"));
  EXPECT_EQ(std::string(chain), "x" + big + "hello world");
}

TEST(ChainTest, BlockAndCharIndexBinarySearchesTheOffsets) {
  // Shared blocks of 1,000, 2,000 and 3,000 bytes (tiny neighbours would be merged).
  const Chain first = InternalBlockChain(Pattern(1000, 'a'));
  const Chain second = InternalBlockChain(Pattern(2000, 'b'));
  const Chain third = InternalBlockChain(Pattern(3000, 'c'));
  Chain chain;
  chain.Append(second);
  chain.Append(third);
  chain.Prepend(first);  // a block pushed at the front gets a negative offset
  ASSERT_EQ(chain.blocks().size(), 3u);
  struct Case {
    size_t char_index, block, index_in_block;
  };
  // Each case gives a position with its expected block and offset; 999 and 3000 sit on both sides
  // of a block boundary, and 5999 is the last byte.
  for (const Case& c : std::vector<Case>{{0, 0, 0}, {999, 0, 999}, {1500, 1, 500},
                                         {3000, 2, 0}, {5999, 2, 2999}}) {
    const auto [iter, index] = chain.BlockAndCharIndex(c.char_index);
    Chain::BlockIterator expected = chain.blocks().begin();
    for (size_t i = 0; i < c.block; ++i) ++expected;
    EXPECT_TRUE(iter == expected) << c.char_index;
    EXPECT_EQ(index, c.index_in_block) << c.char_index;
    // A block's start plus the index must give back the position, so the start stays right for
    // blocks added at either end.
    EXPECT_EQ(iter.CharIndexInChainInternal() + index, c.char_index);
  }
  // One past the last byte yields end() with an index of 0.
  EXPECT_TRUE(chain.BlockAndCharIndex(6000).first == chain.blocks().end());
  EXPECT_EQ(chain.BlockAndCharIndex(6000).second, 0u);
}

TEST(ChainTest, BlockAndCharIndexWithInlineBlocksAndShortData) {
  Chain chain = InternalBlockChain(Pattern(1000));
  chain.Append(InternalBlockChain(Pattern(500)));
  ASSERT_EQ(chain.blocks().size(), 2u);
  // Position 1,200 falls 200 bytes into the second block, which starts at 1,000.
  const auto [iter, index] = chain.BlockAndCharIndex(1200);
  EXPECT_EQ(index, 200u);
  EXPECT_EQ(iter.CharIndexInChainInternal(), 1000u);

  Chain short_chain;
  short_chain.Append("abc");
  // Short data behaves as one block: index 2 is inside it, and index 3, its size, is end().
  const auto [short_iter, short_index] = short_chain.BlockAndCharIndex(2);
  EXPECT_EQ(*short_iter, "abc");
  EXPECT_EQ(short_index, 2u);
  EXPECT_TRUE(short_chain.BlockAndCharIndex(3).first == short_chain.blocks().end());
}

TEST(ChainTest, PinKeepsABlockAliveAndCopiesShortData) {
  Chain::RawBlockPtr pin;
  {
    Chain chain = InternalBlockChain(Pattern(1000));
    // The pin takes its own reference on the block, so the block outlives the chain destroyed at
    // the end of this scope.
    pin = chain.blocks().begin().PinImpl();
  }
  EXPECT_EQ(pin->contents(), Pattern(1000));
  Chain short_chain;
  short_chain.Append("short");
  // Short data has no block to pin, so the pin holds a copy of it at a different address.
  const Chain::RawBlockPtr short_pin = short_chain.blocks().begin().PinImpl();
  EXPECT_EQ(short_pin->contents(), "short");
  EXPECT_NE(short_pin->contents().data(), (*short_chain.blocks().begin()).data());
}

TEST(ChainTest, ClearKeepsAUniqueFirstBlockOnly) {
  Chain chain = InternalBlockChain(Pattern(1000));
  // A unique block is kept, emptied, so the next Append writes into it and the block count stays
  // 1.
  chain.Clear();
  EXPECT_EQ(chain.size(), 0u);
  EXPECT_EQ(chain.blocks().size(), 1u);
  chain.Append("reused");
  EXPECT_EQ(std::string(chain), "reused");

  Chain shared = InternalBlockChain(Pattern(1000));
  const Chain other = shared;
  // A shared block is dropped instead, leaving no block, while `other` still reads its bytes.
  shared.Clear();
  EXPECT_TRUE(shared.blocks().empty());
  EXPECT_EQ(std::string(other), Pattern(1000));
}

TEST(ChainTest, FlattenJoinsBlocks) {
  Chain chain = InternalBlockChain(Pattern(1000));
  chain.Append(InternalBlockChain(Pattern(2000, 'b')));
  ASSERT_EQ(chain.blocks().size(), 2u);
  EXPECT_EQ(chain.Flatten(), Pattern(1000) + Pattern(2000, 'b'));
  EXPECT_EQ(chain.blocks().size(), 1u);
}

TEST(ChainTest, ChainOfZeros) {
  // The zeros become three blocks that all point at the shared array of zeros, the last holding
  // 300 bytes; ten zeros fit in the short data instead.
  const Chain zeros = ChainOfZeros(2 * 65536 + 300);
  const std::vector<absl::string_view> blocks = BlockContents(zeros);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].data(), ArrayOfZeros().data());
  EXPECT_EQ(blocks[1].data(), ArrayOfZeros().data());
  EXPECT_EQ(blocks[2].data(), ArrayOfZeros().data());
  EXPECT_EQ(blocks[2].size(), 300u);
  EXPECT_TRUE(absl::StrContains(Dump(zeros), "[zero] { }"));
  EXPECT_EQ(std::string(zeros), std::string(2 * 65536 + 300, '\0'));

  const Chain small = ChainOfZeros(10);
  EXPECT_EQ(Dump(small), "chain {\n  size: 10 memory: 40\n}\n");
  EXPECT_EQ(std::string(small), std::string(10, '\0'));
}

TEST(ChainTest, MovedStringsAreKeptWhenWorthIt) {
  std::string fitting = Pattern(300);
  fitting.shrink_to_fit();
  // shrink_to_fit is only a request, so the assertion makes sure the capacity is exactly 300
  // before the test depends on it.
  ASSERT_EQ(fitting.capacity(), 300u);
  const char* fitting_data = fitting.data();
  Chain kept;
  // A 300-byte string whose capacity equals its size is kept as its own block, same data pointer;
  // with 1,000 reserved, or at 255 bytes, the chain copies it instead.
  kept.Append(std::move(fitting));
  EXPECT_TRUE(absl::StrContains(Dump(kept), "[string] { capacity: 300 }")) << Dump(kept);
  EXPECT_EQ((*kept.blocks().begin()).data(), fitting_data);

  std::string roomy = Pattern(300);
  roomy.reserve(1000);
  Chain copied;
  copied.Append(std::move(roomy));
  EXPECT_FALSE(absl::StrContains(Dump(copied), "[string]")) << Dump(copied);
  EXPECT_EQ(std::string(copied), Pattern(300));

  std::string small = Pattern(255);
  Chain small_chain;
  small_chain.Append(std::move(small));
  EXPECT_FALSE(absl::StrContains(Dump(small_chain), "[string]"));
}

TEST(ChainTest, ConsumingAMovedStringGivesItBack) {
  std::string text = Pattern(1000);
  const char* data = text.data();
  Chain chain;
  chain.Append(std::move(text));
  // Converting an rvalue chain whose only block is a moved string returns that string's buffer and
  // leaves the chain with no size and no block.
  std::string back = std::string(std::move(chain));
  EXPECT_EQ(back.data(), data);
  EXPECT_EQ(back, Pattern(1000));
  EXPECT_EQ(chain.size(), 0u);  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(chain.blocks().empty());  // NOLINT(bugprone-use-after-move)

  std::string again = Pattern(1000);
  const char* again_data = again.data();
  Chain second;
  second.Append(std::move(again));
  std::string dest;
  std::move(second).AppendTo(dest);
  EXPECT_EQ(dest.data(), again_data);
}

TEST(ChainTest, FlatCordsOf256BytesAreKept) {
  // A flat cord of 255 bytes is copied, while one of 256 is held as a block sharing its data, and
  // converting back to a cord shares it again.
  const absl::Cord short_cord(absl::string_view(Pattern(255)));
  Chain copied;
  copied.Append(short_cord);
  EXPECT_FALSE(absl::StrContains(Dump(copied), "[cord]"));

  const absl::Cord cord(absl::string_view(Pattern(256)));
  Chain kept;
  kept.Append(cord);
  EXPECT_EQ(kept.blocks().size(), 1u);
  EXPECT_TRUE(absl::StrContains(Dump(kept), "[cord] { }")) << Dump(kept);
  EXPECT_EQ((*kept.blocks().begin()).data(), cord.TryFlat()->data());
  // Back to a cord, the held cord's nodes are shared.
  const absl::Cord back(kept);
  EXPECT_EQ(back.TryFlat()->data(), cord.TryFlat()->data());
}

TEST(ChainTest, CordsOfManyPiecesShareLargePiecesAndCopySmallOnes) {
  absl::Cord cord;
  const std::string large = Pattern(5000, 'L');
  // The releasers do nothing, so the cord's pieces point straight at `large` and at the literals,
  // and data pointers show what the chain shared.
  cord.Append(absl::MakeCordFromExternal(large, [] {}));
  cord.Append(absl::MakeCordFromExternal("small piece", [] {}));
  cord.Append(absl::MakeCordFromExternal("another", [] {}));
  Chain chain;
  chain.Append(cord);
  EXPECT_EQ(std::string(chain), large + "small piece" + "another");
  const std::vector<absl::string_view> blocks = BlockContents(chain);
  // The 5,000-byte piece is shared as block 0, while the two short pieces are copied together into
  // a single second block.
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].data(), large.data());

  Chain prepended;
  prepended.Append("tail");
  prepended.Prepend(cord);
  EXPECT_EQ(std::string(prepended), large + "small piece" + "another" + "tail");

  absl::Cord::CharIterator iter = cord.char_begin();
  absl::Cord::Advance(&iter, 100);
  Chain from;
  // Starting 100 bytes in, 4,910 bytes are the last 4,900 of the large piece plus "small piec";
  // the iterator moves past them, so the next 8 bytes read "e" followed by "another".
  from.AppendFrom(iter, 4910);
  EXPECT_EQ(std::string(from), large.substr(100) + "small piec");
  EXPECT_EQ(std::string(absl::Cord::AdvanceAndRead(&iter, 8)), "eanother");
  EXPECT_EQ(BlockContents(from)[0].data(), large.data() + 100);
}

TEST(ChainTest, JoiningChains) {
  // A tiny source is copied into the destination's unique last block.
  Chain destination;
  Chain::Options options;
  options.size_hint = 150;
  destination.Append(Pattern(50), options);
  const Chain source = InternalBlockChain(Pattern(100, 'x'));
  // The 100-byte source fits in the 100 bytes of room left by the hint of 150, so it is copied and
  // no block is added.
  destination.Append(source);
  EXPECT_EQ(destination.blocks().size(), 1u);
  EXPECT_EQ(std::string(destination), Pattern(50) + Pattern(100, 'x'));

  // Blocks of 1,000 and 50 bytes are shared into an empty chain.
  Chain two = InternalBlockChain(Pattern(1000));
  two.Append(Chain(ChainOfZeros(0)));
  Chain fifty;
  fifty.Append(InternalBlockChain(Pattern(1000)));
  Chain pair = InternalBlockChain(Pattern(1000));
  {
    Chain tail = InternalBlockChain(Pattern(50, 't'));
    // Force a second block that is not merged: the first is not tiny.
    pair.Append(tail);
  }
  ASSERT_EQ(pair.blocks().size(), 2u);
  Chain empty;
  // An empty destination takes references to both blocks, so its data pointers match those of
  // `pair`.
  empty.Append(pair);
  EXPECT_EQ(BlockContents(empty)[0].data(), BlockContents(pair)[0].data());
  EXPECT_EQ(BlockContents(empty)[1].data(), BlockContents(pair)[1].data());

  // After 10 bytes of short data, the short data first moves into its own 48-byte block.
  Chain with_short;
  with_short.Append("0123456789");
  with_short.Append(pair);
  const std::vector<absl::string_view> blocks = BlockContents(with_short);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0], "0123456789");
  EXPECT_TRUE(absl::StrContains(Dump(with_short), "block { size: 10 space_after: 6 }"))
      << Dump(with_short);
  // The 1,000-byte block of `pair` follows the new block, still shared rather than copied.
  EXPECT_EQ(blocks[1].data(), BlockContents(pair)[0].data());
}

TEST(ChainTest, RemoveSuffixOfASharedBlockKeepsARangeOrCopies) {
  const Chain shared = InternalBlockChain(Pattern(1000));
  Chain keep300 = shared;
  // Keeping 300 bytes of a shared 1,000-byte block wraps it in a range at offset 0; keeping 200
  // copies the bytes instead; cutting 600 from the front gives a range at offset 600.
  keep300.RemoveSuffix(700);
  EXPECT_EQ(std::string(keep300), Pattern(300));
  EXPECT_TRUE(absl::StrContains(Dump(keep300), "[block] { offset: 0 block {")) << Dump(keep300);
  EXPECT_EQ((*keep300.blocks().begin()).data(), (*shared.blocks().begin()).data());

  Chain keep200 = shared;
  keep200.RemoveSuffix(800);
  EXPECT_EQ(std::string(keep200), Pattern(200));
  EXPECT_FALSE(absl::StrContains(Dump(keep200), "[block]")) << Dump(keep200);

  Chain prefix_cut = shared;
  prefix_cut.RemovePrefix(600);
  EXPECT_EQ(std::string(prefix_cut), Pattern(1000).substr(600));
  EXPECT_TRUE(absl::StrContains(Dump(prefix_cut), "[block] { offset: 600 block {"))
      << Dump(prefix_cut);
  EXPECT_EQ(std::string(shared), Pattern(1000));
}

TEST(ChainTest, RemoveFromAUniqueBlockCutsInPlace) {
  Chain chain = InternalBlockChain(Pattern(1000));
  // A unique block is trimmed at both ends in place; removing its last 800 bytes then empties the
  // chain.
  chain.RemoveSuffix(100);
  chain.RemovePrefix(100);
  EXPECT_EQ(std::string(chain), Pattern(1000).substr(100, 800));
  EXPECT_EQ(chain.blocks().size(), 1u);
  chain.RemoveSuffix(800);
  EXPECT_TRUE(chain.empty());
  Chain short_chain;
  short_chain.Append("abcdef");
  // Short data is trimmed from both ends the same way: "abcdef" becomes "cde".
  short_chain.RemovePrefix(2);
  short_chain.RemoveSuffix(1);
  EXPECT_EQ(std::string(short_chain), "cde");
}

TEST(ChainDeathTest, RemovingMoreThanTheSizeEndsTheProcess) {
  Chain chain;
  chain.Append("abc");
  // The message gives the failed condition with both values, 4 requested against a size of 3.
  EXPECT_DEATH(chain.RemoveSuffix(4),
               "Check failed in .*length <= size\\(\\) \\(4 vs. 3\\) Failed precondition of "
               "Chain::RemoveSuffix\\(\\): length to remove greater than current size");
}

TEST(ChainDeathTest, SizeOverflowEndsTheProcess) {
  Chain chain;
  chain.Append("abc");
  // Adding SIZE_MAX to a size of 3 would wrap around size_t, so the precondition check ends the
  // process.
  EXPECT_DEATH(chain.AppendBuffer(std::numeric_limits<size_t>::max()),
               "Failed precondition of Chain::AppendBuffer\\(\\): Chain size overflow");
}

TEST(ChainTest, ComparisonIgnoresBlockBoundariesAndTrailingEmptyBlocks) {
  Chain ab;
  ab.Append("ab");
  Chain abc;
  abc.Append("abc");
  EXPECT_LT(ab, abc);
  EXPECT_GT(abc, ab);
  EXPECT_LT(ab, absl::string_view("abc"));
  EXPECT_EQ(abc, absl::string_view("abc"));

  // 300 bytes in one block followed by an empty block.
  Chain with_empty = InternalBlockChain(Pattern(300));
  Chain emptied = InternalBlockChain(Pattern(300));
  emptied.Clear();
  ASSERT_EQ(emptied.blocks().size(), 1u);
  // The emptied chain still holds its unique block, so appending it leaves an empty second block.
  with_empty.Append(emptied);
  ASSERT_EQ(with_empty.blocks().size(), 2u);
  EXPECT_EQ(BlockContents(with_empty)[1].size(), 0u);
  const Chain plain = InternalBlockChain(Pattern(300));
  // Comparison walks the bytes, so neither the trailing empty block nor the split at 280 bytes
  // changes the result.
  EXPECT_EQ(with_empty, plain);
  EXPECT_EQ(plain, with_empty);
  EXPECT_EQ(with_empty, absl::string_view(Pattern(300)));

  Chain split;
  split.Append(InternalBlockChain(Pattern(300).substr(0, 280)));
  split.Append(Pattern(300).substr(280));
  EXPECT_EQ(split, plain);
  Chain different = InternalBlockChain(Pattern(299) + "~");
  // '~' is above every lowercase ASCII letter, so `different` compares greater at its last byte.
  EXPECT_LT(plain, different);
}

TEST(ChainTest, OutputPadsAndResetsTheWidth) {
  Chain chain;
  chain.Append("abc");
  std::ostringstream right;
  // Width 5 with three bytes adds two fill characters in front, and the width is reset to 0
  // afterwards, so "|" is not padded.
  right << std::setw(5) << std::setfill('*') << chain << "|";
  EXPECT_EQ(right.str(), "**abc|");
  EXPECT_EQ(right.width(), 0);
  std::ostringstream left;
  left << std::left << std::setw(5) << chain << "|";
  EXPECT_EQ(left.str(), "abc  |");
  std::ostringstream long_padding;
  // 200 − 3 = 197 spaces of padding, with the default fill.
  long_padding << std::setw(200) << chain;
  EXPECT_EQ(long_padding.str(), std::string(197, ' ') + "abc");
}

TEST(ChainTest, ConversionsToCordsShareLargeBlocks) {
  Chain chain = InternalBlockChain(Pattern(1000));
  chain.Append("small");
  const absl::string_view block = *chain.blocks().begin();
  // The cord refers to the 1,000-byte block instead of copying it, which the pointer check below
  // confirms.
  const absl::Cord shared(chain);
  EXPECT_EQ(std::string(shared), Pattern(1000) + "small");
  EXPECT_TRUE(CordSharesMemory(shared, block));
  absl::Cord prepended("end");
  chain.PrependTo(prepended);
  EXPECT_EQ(std::string(prepended), Pattern(1000) + "small" + "end");
  absl::Cord stolen;
  // The rvalue AppendTo moves the blocks into the cord and leaves the chain empty.
  std::move(chain).AppendTo(stolen);
  EXPECT_TRUE(chain.empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(CordSharesMemory(stolen, block));

  Chain tiny;
  tiny.Append("tiny");
  EXPECT_EQ(std::string(absl::Cord(tiny)), "tiny");
}

TEST(ChainTest, BlockIteratorIntoCordsAndChains) {
  const Chain source = InternalBlockChain(Pattern(1000));
  const Chain::BlockIterator block = source.blocks().begin();
  const absl::string_view bytes = *block;

  absl::Cord whole;
  // Appending the whole block to a cord shares its memory, and so does a 600-byte range appended
  // to a cord.
  block.AppendTo(whole);
  EXPECT_TRUE(CordSharesMemory(whole, bytes));
  absl::Cord range("x");
  block.AppendSubstrTo(bytes.data() + 100, 600, range);
  EXPECT_EQ(std::string(range), "x" + std::string(bytes.substr(100, 600)));
  EXPECT_TRUE(CordSharesMemory(range, bytes));
  absl::Cord small_range("x");
  block.AppendSubstrTo(bytes.data(), 400, small_range);  // at most 511 into a non-empty cord
  EXPECT_FALSE(CordSharesMemory(small_range, bytes));

  Chain dest;
  // In a chain, the 600-byte range becomes a block that keeps the original block with an offset of
  // 100.
  block.AppendSubstrTo(bytes.data() + 100, 600, dest);
  EXPECT_EQ(std::string(dest), std::string(bytes.substr(100, 600)));
  EXPECT_TRUE(absl::StrContains(Dump(dest), "[block] { offset: 100"));
  // PrependSubstrTo puts the first 10 bytes before the range already in `dest`.
  block.PrependSubstrTo(bytes.data(), 10, dest);
  EXPECT_EQ(std::string(dest), std::string(bytes.substr(0, 10)) +
                                   std::string(bytes.substr(100, 600)));
  Chain whole_chain;
  block.AppendTo(whole_chain);
  EXPECT_EQ((*whole_chain.blocks().begin()).data(), bytes.data());
}

TEST(ChainTest, SizedSharedBuffersAreSharedWhenLarge) {
  SizedSharedBuffer buffer;
  absl::Span<char> room = buffer.AppendBuffer(1000, 1000, 1000);
  std::memset(room.data(), 'S', room.size());
  Chain shared;
  // A const append shares the buffer's data as a block with no room after; the moved append below
  // takes the buffer and leaves it empty.
  shared.Append(buffer);
  EXPECT_TRUE(absl::StrContains(Dump(shared), "[shared_buffer] { space_after: 0 }"))
      << Dump(shared);
  EXPECT_EQ((*shared.blocks().begin()).data(), buffer.data());
  Chain stolen;
  stolen.Append(std::move(buffer));
  EXPECT_EQ(buffer.size(), 0u);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(std::string(stolen), std::string(1000, 'S'));
  // One payload counted once: 40 + 48 + 24 + 1,000 for one chain.
  EXPECT_EQ(stolen.EstimateMemory(), 40u + 48 + 24 + 1000);
}

TEST(ChainTest, SharedBlocksCountOncePerEstimate) {
  const Chain block = InternalBlockChain(Pattern(1000));
  Chain twice = block;
  twice.Append(block);
  // The same 1,032-byte block twice; a third reference would not count again either.
  EXPECT_EQ(twice.blocks().size(), 2u);
  EXPECT_EQ(twice.EstimateMemory(), 40u + 1032);
}

TEST(ChainTest, CopyMoveAndSwap) {
  Chain many;
  // Five 1,000-byte blocks filled with runs starting at 'a' through 'e'.
  for (int i = 0; i < 5; ++i) many.Append(InternalBlockChain(Pattern(1000, 'a' + i)));
  ASSERT_EQ(many.blocks().size(), 5u);
  Chain copy = many;
  EXPECT_EQ(copy, many);
  Chain short_chain;
  short_chain.Append("short");
  // Swapping exchanges a block list with short data in both directions.
  swap(copy, short_chain);
  EXPECT_EQ(std::string(copy), "short");
  EXPECT_EQ(short_chain, many);
  Chain moved = std::move(short_chain);
  EXPECT_EQ(moved, many);
  EXPECT_TRUE(short_chain.empty());  // NOLINT(bugprone-use-after-move)
  moved = copy;
  EXPECT_EQ(std::string(moved), "short");
  copy = many;
  EXPECT_EQ(copy, many);
  // Self-assignment must leave the contents unchanged.
  copy = copy;  // NOLINT(clang-diagnostic-self-assign-overloaded)
  EXPECT_EQ(copy, many);
}

// Mixed operations against a plain string model.
TEST(ChainTest, RandomOperationsMatchAStringModel) {
  // A fixed seed makes any failure replay identically.
  std::mt19937 random(42);
  for (int round = 0; round < 30; ++round) {
    Chain chain;
    std::string model;
    for (int step = 0; step < 150; ++step) {
      // The length is drawn from 0 to 2,000 and then shifted right by 0 to 8 bits, so short
      // lengths are common: 1,500 shifted by 8 is 5.
      const size_t length = std::uniform_int_distribution<size_t>(0, 2000)(random) >>
                            std::uniform_int_distribution<int>(0, 8)(random);
      // The first letter changes with each step, so pieces that end up in the wrong order show as
      // a mismatch.
      const std::string text = Pattern(length, static_cast<char>('A' + step % 20));
      switch (std::uniform_int_distribution<int>(0, 12)(random)) {
        case 0:
          chain.Append(text);
          model += text;
          break;
        case 1:
          chain.Prepend(text);
          model = text + model;
          break;
        case 2: {
          std::string moved = text;
          chain.Append(std::move(moved));
          model += text;
          break;
        }
        case 3:
          chain.Append(absl::Cord(text));
          model += text;
          break;
        case 4:
          chain.Prepend(absl::Cord(text));
          model = text + model;
          break;
        case 5: {
          // The cut is capped at the current size, since removing more than the size ends the
          // process.
          const size_t cut = std::min(model.size(), length);
          chain.RemoveSuffix(cut);
          model.resize(model.size() - cut);
          break;
        }
        case 6: {
          const size_t cut = std::min(model.size(), length);
          chain.RemovePrefix(cut);
          model.erase(0, cut);
          break;
        }
        case 7:
          // The doubling is skipped past 100,000 bytes so that chains stay small.
          if (model.size() < 100000) {
            chain.Append(chain);
            model += model;
          }
          break;
        case 8: {
          const absl::Span<char> room = chain.PrependBuffer(1, length, length);
          std::memset(room.data(), 'p', room.size());
          // The model uses room.size(), the length actually granted, rather than `length`.
          model = std::string(room.size(), 'p') + model;
          break;
        }
        case 9: {
          Chain other;
          other.Append(text);
          other.Append(InternalBlockChain(text));
          // The rvalue chain mixes short data with an internal block before being prepended.
          chain.Prepend(std::move(other));
          model = text + text + model;
          break;
        }
        case 10: {
          SizedSharedBuffer buffer;
          absl::Span<char> room = buffer.AppendBuffer(length, length, length);
          if (length > 0) std::memcpy(room.data(), text.data(), length);
          chain.Append(buffer);
          model += text;
          break;
        }
        case 11: {
          const Chain copy = chain;
          chain.Prepend(copy);
          // Both halves are equal, so prepending a copy doubles the contents just as model +=
          // model does.
          model += model;
          // Clearing past 200,000 bytes keeps repeated doubling from growing without bound.
          if (model.size() > 200000) {
            chain.Clear();
            model.clear();
          }
          break;
        }
        case 12:
          if (!model.empty()) {
            const size_t index = std::uniform_int_distribution<size_t>(0, model.size() - 1)(random);
            const auto [iter, in_block] = chain.BlockAndCharIndex(index);
            ASSERT_EQ((*iter)[in_block], model[index]);
            ASSERT_EQ(iter.CharIndexInChainInternal() + in_block, index);
          }
          break;
      }
      // Checked after every step, with the round and step in the message so the failing operation
      // can be found.
      ASSERT_EQ(chain.size(), model.size()) << "round " << round << " step " << step;
    }
    // Five read paths must agree with the model: string, cord, comparison, CopyTo and Flatten.
    EXPECT_EQ(std::string(chain), model);
    EXPECT_EQ(std::string(absl::Cord(chain)), model);
    EXPECT_EQ(chain, absl::string_view(model));
    std::string copied(chain.size(), '\0');
    chain.CopyTo(&copied[0]);
    EXPECT_EQ(copied, model);
    EXPECT_EQ(chain.Flatten(), model);
  }
}

// Shared blocks are read from other threads while a chain that shares them appends after them.
TEST(ChainTest, SharedBlocksAreReadSafelyFromSeveralThreads) {
  const std::string text = Pattern(100000);
  // One 100,000-byte block is shared by `source` and by every copy made in the threads.
  const Chain source = InternalBlockChain(text);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&source, &text] {
      for (int i = 0; i < 200; ++i) {
        const Chain copy = source;
        ASSERT_EQ(std::string(absl::Cord(copy)), text);
      }
    });
  }
  threads.emplace_back([&source, &text] {
    // `appender` shares the block, so its appends have to go somewhere other than the shared
    // bytes; the readers would see a mismatch if those bytes changed.
    Chain appender = source;
    for (int i = 0; i < 2000; ++i) appender.Append("more bytes");
    ASSERT_EQ(std::string(appender).substr(0, text.size()), text);
  });
  for (std::thread& thread : threads) thread.join();
}

}  // namespace
}  // namespace skarnel
