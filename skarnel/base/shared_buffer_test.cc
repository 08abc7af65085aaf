/*
 * Tests the buffer family: the Wasteful slack rule, how SharedBuffer reuses or replaces its block,
 * when a range converted to a cord is shared or copied, and how consuming conversions hand the
 * block over. Further tests cover SizedSharedBuffer's room before and after its contents,
 * shrinking and its size overflow check, the blocky cord helpers, cords of zeros and amortized
 * string growth. Sharing is detected by whether a cord chunk starts inside the buffer's block.
 */
#include "skarnel/base/shared_buffer.h"

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "absl/strings/cord.h"
#include "gtest/gtest.h"
#include "skarnel/base/buffer.h"
#include "skarnel/base/cord_utils.h"
#include "skarnel/base/sized_shared_buffer.h"
#include "skarnel/base/string_utils.h"
#include "skarnel/base/zeros.h"

namespace skarnel {
namespace {

std::vector<absl::string_view> Chunks(const absl::Cord& cord) {
  std::vector<absl::string_view> chunks;
  for (absl::string_view chunk : cord.Chunks()) chunks.push_back(chunk);
  return chunks;
}

// Whether some chunk of `cord` lies inside [begin, begin + length).
bool SharesMemory(const absl::Cord& cord, const char* begin, size_t length) {
  // A copy lives in separately allocated memory, so where each chunk starts is enough to tell
  // sharing from copying.
  for (absl::string_view chunk : cord.Chunks()) {
    if (chunk.data() >= begin && chunk.data() < begin + length) return true;
  }
  return false;
}

SharedBuffer FilledBuffer(size_t capacity) {
  SharedBuffer buffer(capacity);
  // A repeating a-to-z pattern makes copied and shared contents comparable byte by byte.
  for (size_t i = 0; i < capacity; ++i) buffer.mutable_data()[i] = static_cast<char>('a' + i % 26);
  return buffer;
}

TEST(WastefulTest, SlackBeyondUsedPlus256) {
  // The rule these cases fit: wasteful when total minus used exceeds used plus 256, and never when
  // total is below used.
  EXPECT_FALSE(Wasteful(1000 + 40, 400));  // 640 <= 656
  EXPECT_TRUE(Wasteful(1000 + 40, 100));   // 940 > 356
  EXPECT_FALSE(Wasteful(100, 200));
}

TEST(SharedBufferTest, ResetKeepsAUniqueBlockThatFits) {
  SharedBuffer buffer(1000);
  const char* data = buffer.data();
  buffer.Reset(800);
  EXPECT_EQ(buffer.data(), data);
  // 1000 - 100 = 900 exceeds 100 + 256 = 356, so the block is replaced.
  buffer.Reset(100);  // 1000 would waste too much for 100
  EXPECT_NE(buffer.capacity(), 1000u);
  EXPECT_GE(buffer.capacity(), 100u);
  buffer.Reset(0);  // 100 bytes for nothing are within the slack
  EXPECT_EQ(buffer.capacity(), 100u);
  SharedBuffer large(1000);
  // 1000 bytes of slack for nothing exceed 256, so Reset(0) frees the block and leaves none.
  large.Reset(0);
  EXPECT_EQ(large.data(), nullptr);
  EXPECT_EQ(large.capacity(), 0u);
}

TEST(SharedBufferTest, ResetOfASharedBlockAllocatesANewOne) {
  SharedBuffer buffer(100);
  SharedBuffer other = buffer;
  EXPECT_FALSE(buffer.IsUnique());
  // Reset() drops this handle's reference, leaving other as the old block's only owner, and
  // allocates a new block.
  buffer.Reset(50);
  EXPECT_TRUE(buffer.IsUnique());
  EXPECT_TRUE(other.IsUnique());
  EXPECT_NE(buffer.data(), other.data());
}

TEST(SharedBufferTest, CordThresholds) {
  struct Case {
    size_t capacity, length;
    bool dest_empty, shared;
  };
  // Into an empty cord the copy limit is 15 bytes and into a non-empty one 511, so each pair
  // straddles one limit; capacity equals length, and 40 bytes of node overhead are never wasteful
  // for these lengths.
  for (const Case& c : std::vector<Case>{{15, 15, true, false},
                                         {16, 16, true, true},
                                         {511, 511, false, false},
                                         {512, 512, false, true}}) {
    const SharedBuffer buffer = FilledBuffer(c.capacity);
    absl::Cord dest;
    if (!c.dest_empty) dest.Append("x");
    buffer.AppendSubstrTo(buffer.data(), c.length, dest);
    EXPECT_EQ(SharesMemory(dest, buffer.data(), c.capacity), c.shared)
        << c.length << " bytes, dest empty: " << c.dest_empty;
    EXPECT_EQ(dest.size(), c.length + (c.dest_empty ? 0 : 1));
    EXPECT_EQ(absl::string_view(std::string(dest)).substr(c.dest_empty ? 0 : 1),
              absl::string_view(buffer.data(), c.length));
  }
}

TEST(SharedBufferTest, RangesOfASharedThousandByteBlock) {
  const SharedBuffer buffer = FilledBuffer(1000);
  // A second owner keeps the block shared, so these conversions must work without a unique block.
  const SharedBuffer other_owner = buffer;
  // 1,000 + 40 - 100 > 100 + 256: a small range is copied.
  const absl::Cord small = buffer.ToCord(buffer.data() + 10, 100);
  EXPECT_FALSE(SharesMemory(small, buffer.data(), 1000));
  EXPECT_EQ(std::string(small), std::string(buffer.data() + 10, 100));
  // A 400-byte range is shared.
  const absl::Cord large = buffer.ToCord(buffer.data() + 10, 400);
  EXPECT_TRUE(SharesMemory(large, buffer.data(), 1000));
  EXPECT_EQ(std::string(large), std::string(buffer.data() + 10, 400));
  // Into a non-empty cord, 400 <= 511 is copied.
  absl::Cord dest("prefix");
  buffer.AppendSubstrTo(buffer.data() + 10, 400, dest);
  EXPECT_FALSE(SharesMemory(dest, buffer.data(), 1000));
}

TEST(SharedBufferTest, ConsumingConversionHandsOverTheReference) {
  SharedBuffer buffer = FilledBuffer(600);
  const char* data = buffer.data();
  // The consuming form passes the handle's reference to the cord, so the cord alone keeps the
  // block alive once buffer is empty.
  absl::Cord cord = std::move(buffer).ToCord(data, 600);
  EXPECT_EQ(buffer.payload(), nullptr);  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(SharesMemory(cord, data, 600));
  absl::Cord prepended("tail");
  SharedBuffer second = FilledBuffer(600);
  const char* second_data = second.data();
  std::move(second).PrependSubstrTo(second_data, 600, prepended);
  EXPECT_EQ(second.payload(), nullptr);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(std::string(prepended).substr(600), "tail");
  EXPECT_EQ(std::string(prepended).substr(0, 600), std::string(second_data, 600));
}

TEST(BufferTest, ConsumingConversionGivesTheBlockAwayOrCopies) {
  Buffer buffer(600);
  std::memset(buffer.data(), 'q', 600);
  const char* data = buffer.data();
  // A Buffer is expected to give its block to the cord whole, leaving itself with no block and
  // capacity 0.
  absl::Cord cord = std::move(buffer).ToCord(data, 600);
  EXPECT_EQ(buffer.data(), nullptr);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(buffer.capacity(), 0u);   // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(SharesMemory(cord, data, 600));

  Buffer small(600);
  std::memset(small.data(), 'r', 600);
  absl::Cord dest("x");
  std::move(small).AppendSubstrTo(small.data(), 100, dest);  // wasteful: copied
  EXPECT_NE(small.data(), nullptr);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(std::string(dest), "x" + std::string(100, 'r'));
}

TEST(SizedSharedBufferTest, AppendBufferGrowsAndKeepsTheContents) {
  SizedSharedBuffer buffer;
  std::string expected;
  for (int i = 0; i < 200; ++i) {
    const absl::Span<char> room = buffer.AppendBuffer(7, 7, 7);
    ASSERT_EQ(room.size(), 7u);
    std::memcpy(room.data(), "abcdefg", 7);
    expected += "abcdefg";
  }
  EXPECT_EQ(absl::string_view(buffer), expected);
  // Growth by at least half the capacity keeps the number of blocks logarithmic.
  EXPECT_LE(buffer.capacity(), 2 * expected.size() + 64);
}

TEST(SizedSharedBufferTest, PrependBufferKeepsTheRoomAfter) {
  SizedSharedBuffer buffer;
  absl::Span<char> room = buffer.AppendBuffer(10, 10, 10);
  std::memcpy(room.data(), "0123456789", 10);
  buffer.RemovePrefix(0);
  std::string expected = "0123456789";
  for (int i = 0; i < 50; ++i) {
    // Each prepend asks for exactly 3 bytes before the contents; the final text must be 50 copies
    // of xyz followed by the digits.
    room = buffer.PrependBuffer(3, 3, 3);
    ASSERT_EQ(room.size(), 3u);
    std::memcpy(room.data(), "xyz", 3);
    expected = "xyz" + expected;
  }
  EXPECT_EQ(absl::string_view(buffer), expected);
}

TEST(SizedSharedBufferTest, ZeroMinLengthOnASharedBlockChangesNothing) {
  SizedSharedBuffer buffer;
  std::memcpy(buffer.AppendBuffer(5, 5, 5).data(), "hello", 5);
  const SizedSharedBuffer copy = buffer;  // the block is now shared
  const char* data = buffer.data();
  // With no minimum, neither call may copy the shared block, so both return empty room and the
  // data pointer stays.
  EXPECT_TRUE(buffer.AppendBuffer(0, 100).empty());
  EXPECT_TRUE(buffer.PrependBuffer(0, 100).empty());
  EXPECT_EQ(buffer.data(), data);
  EXPECT_EQ(absl::string_view(buffer), "hello");
  // The IfExisting forms are expected to give nothing on a shared block, whose room must not be
  // written.
  EXPECT_TRUE(buffer.AppendBufferIfExisting(1).empty());
  EXPECT_TRUE(buffer.PrependBufferIfExisting(1).empty());
  EXPECT_EQ(absl::string_view(buffer), "hello");
  // With a minimum, the shared block is copied, never written.
  std::memcpy(buffer.AppendBuffer(1, 1, 1).data(), "!", 1);
  EXPECT_EQ(absl::string_view(buffer), "hello!");
  EXPECT_EQ(absl::string_view(copy), "hello");
}

TEST(SizedSharedBufferTest, ZeroMinLengthOnAUniqueBlockGivesTheExistingRoom) {
  SizedSharedBuffer buffer;
  buffer.AppendBuffer(100, 100, 100);
  buffer.RemoveSuffix(60);  // 40 bytes of contents, 60 of room after
  // Of the 60 bytes of room after the contents, this call is expected to give 25 and add them to
  // the size: 40 + 25 = 65.
  const absl::Span<char> room = buffer.AppendBuffer(0, 0, 25);
  EXPECT_EQ(room.size(), 25u);
  EXPECT_EQ(buffer.size(), 65u);
  EXPECT_EQ(buffer.AppendBuffer(0).size(), 35u);
}

TEST(SizedSharedBufferTest, IfExistingFormsGiveExactlyTheLength) {
  SizedSharedBuffer buffer;
  buffer.AppendBuffer(100, 100, 100);
  buffer.RemoveSuffix(90);
  EXPECT_EQ(buffer.AppendBufferIfExisting(30).size(), 30u);
  EXPECT_EQ(buffer.size(), 40u);
  // 1000 bytes cannot fit in the 100-byte block, and this form is expected not to allocate, so it
  // returns empty and the size stays 40.
  EXPECT_TRUE(buffer.AppendBufferIfExisting(1000).empty());
  EXPECT_EQ(buffer.size(), 40u);
  // Room before appears by moving the contents inside the block.
  EXPECT_EQ(buffer.PrependBufferIfExisting(20).size(), 20u);
  EXPECT_EQ(buffer.size(), 60u);
}

TEST(SizedSharedBufferTest, CordConversionSharesLargeContentsAndEmptiesTheSource) {
  SizedSharedBuffer buffer;
  absl::Span<char> room = buffer.AppendBuffer(600, 600, 600);
  std::memset(room.data(), 'z', room.size());
  const char* data = buffer.data();
  // 600 bytes into an empty cord exceed the copy limit, so the keeping form shares the block and
  // the buffer keeps its contents.
  const absl::Cord kept = buffer.ToCord();
  EXPECT_TRUE(SharesMemory(kept, data, 600));
  EXPECT_EQ(buffer.size(), 600u);
  absl::Cord dest("a");
  // 600 also exceeds the non-empty limit of 511, so the consuming append shares the block and
  // leaves the buffer empty with no block.
  std::move(buffer).AppendTo(dest);
  EXPECT_EQ(buffer.size(), 0u);    // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(buffer.data(), nullptr);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(dest.size(), 601u);
  EXPECT_TRUE(SharesMemory(dest, data, 600));
}

TEST(SizedSharedBufferTest, ShrinkSlow) {
  SizedSharedBuffer buffer;
  buffer.AppendBuffer(1000, 1000, 1000);
  buffer.RemoveSuffix(990);
  std::memcpy(const_cast<char*>(buffer.data()), "0123456789", 10);
  // With 10 bytes of contents in a 1000-byte block, shrinking to 16 is expected to move them into
  // a block of exactly 16.
  buffer.ShrinkSlow(16);
  EXPECT_EQ(buffer.capacity(), 16u);
  EXPECT_EQ(absl::string_view(buffer), "0123456789");
  buffer.Clear();
  buffer.ShrinkSlow(16);
  EXPECT_EQ(buffer.capacity(), 0u);
  EXPECT_EQ(buffer.data(), nullptr);
}

TEST(SizedSharedBufferDeathTest, SizeOverflowEndsTheProcess) {
  SizedSharedBuffer buffer;
  buffer.AppendBuffer(10, 10, 10);
  // Appending size_t max to a size of 10 would overflow, so the precondition min_length <= max -
  // size() fails and the message shows both sides.
  EXPECT_DEATH(buffer.AppendBuffer(std::numeric_limits<size_t>::max()),
               "Check failed in .*min_length <= std::numeric_limits<size_t>::max\\(\\) - "
               "size\\(\\) \\(18446744073709551615 vs. 18446744073709551605\\) Failed "
               "precondition of SizedSharedBuffer::AppendBuffer\\(\\): SizedSharedBuffer size "
               "overflow");
}

TEST(CordUtilsTest, BlockyCordsFillTheLastBlockAndCapBlocksAt64KiB) {
  const std::string big(200000, 'b');
  // 200000 bytes must split into chunks of at most 64 KiB.
  absl::Cord cord = cord_internal::MakeBlockyCord(big);
  EXPECT_EQ(std::string(cord), big);
  for (absl::string_view chunk : cord.Chunks()) EXPECT_LE(chunk.size(), 65536u);

  absl::Cord small;
  // Ten-byte appends are expected to fill spare room in the last chunk rather than add one chunk
  // each.
  for (int i = 0; i < 100; ++i) cord_internal::AppendToBlockyCord("0123456789", small);
  EXPECT_EQ(small.size(), 1000u);
  EXPECT_LT(Chunks(small).size(), 100u) << "appends should fill the spare room of the last block";

  absl::Cord prepended("end");
  cord_internal::PrependToBlockyCord(big, prepended);
  EXPECT_EQ(std::string(prepended), big + "end");

  std::string out = "x";
  cord_internal::AppendCordToString(prepended, out);
  EXPECT_EQ(out, "x" + big + "end");
  std::string array(prepended.size(), '\0');
  cord_internal::CopyCordToArray(prepended, &array[0]);
  EXPECT_EQ(array, big + "end");
}

TEST(ZerosTest, CordOfZerosSharesWholePieces) {
  EXPECT_TRUE(CordOfZeros(0).empty());
  // For 2 * 65536 + 10 bytes, two whole 64 KiB pieces are shared from ArrayOfZeros, followed by a
  // 10-byte tail.
  const absl::Cord cord = CordOfZeros(2 * 65536 + 10);
  const std::vector<absl::string_view> chunks = Chunks(cord);
  ASSERT_EQ(chunks.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(chunks[i].data(), ArrayOfZeros().data());
    EXPECT_EQ(chunks[i].size(), 65536u);
  }
  EXPECT_EQ(chunks[2].size(), 10u);
  EXPECT_FALSE(chunks[2].data() >= ArrayOfZeros().data() &&
               chunks[2].data() < ArrayOfZeros().data() + 65536)
      << "ten bytes after a non-empty cord are copied";
  EXPECT_EQ(std::string(cord), std::string(2 * 65536 + 10, '\0'));
  // 1,000 bytes into an empty cord exceed the copy threshold: shared.
  EXPECT_EQ(Chunks(CordOfZeros(1000))[0].data(), ArrayOfZeros().data());
}

TEST(StringUtilsTest, ResizeStringAmortized) {
  std::string long_string;
  long_string.reserve(100);
  ASSERT_EQ(long_string.capacity(), 100u);
  long_string.assign(100, 'l');
  // A full 100-byte string growing by one byte is expected to get capacity 150, half as much
  // again, so repeated growth is amortized.
  EXPECT_EQ(string_internal::AmortizedStringCapacity(long_string, 101), 150u);
  ResizeStringAmortized(long_string, 101);
  EXPECT_EQ(long_string.size(), 101u);
  EXPECT_GE(long_string.capacity(), 150u);
  EXPECT_EQ(long_string.substr(0, 100), std::string(100, 'l'));

  std::string short_string = "abc";
  EXPECT_EQ(string_internal::AmortizedStringCapacity(short_string, 30), 30u);
  ResizeStringAmortized(short_string, 30);
  EXPECT_EQ(short_string.capacity(), 30u);
  EXPECT_EQ(short_string.substr(0, 3), "abc");

  // A smaller size is expected to need no new capacity, reported as 0, and the resize only
  // truncates.
  EXPECT_EQ(string_internal::AmortizedStringCapacity(short_string, 2), 0u);
  ResizeStringAmortized(short_string, 2);
  EXPECT_EQ(short_string, "ab");
}

}  // namespace
}  // namespace skarnel
