/*
 * Checks Bitmap32 through its public calls: text output, resizing, setting and clearing ranges,
 * forward and backward searches, set operations and the fatal check on an out-of-range index. Each
 * test builds its own bitmap, and the expected counts are traced by hand from half-open ranges and
 * from bits beyond the size staying clear.
 */
#include "util/bitmap/bitmap.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "gtest/gtest.h"

namespace util {
namespace bitmap {
namespace {

TEST(BitmapTest, TextPrintsBitZeroFirst) {
  Bitmap32 strides(5);
  strides.SetBit(4);
  // Bit 4 of five prints last, because the text runs from index 0 up to index size - 1.
  EXPECT_EQ(strides.ToString(), "00001");
  strides.SetBit(1);
  EXPECT_EQ(strides.ToString(), "01001");
  // A default bitmap has size 0 and prints as the empty string.
  EXPECT_EQ(Bitmap32().ToString(), "");
}

TEST(BitmapTest, ResizeKeepsBitsAndFillsNewOnes) {
  Bitmap32 bits(30);
  bits.SetBit(29);
  bits.Resize(70, true);
  EXPECT_TRUE(bits.Get(29));
  EXPECT_FALSE(bits.Get(28));
  // Bit 29 plus the 40 filled bits 30 to 69 give 41.
  EXPECT_EQ(bits.GetOnesCount(), 41u);
  // Shrinking drops the bits beyond the new size for good: growing again brings clear bits.
  bits.Resize(31);
  bits.Resize(64);
  // After Resize(31) only bits 29 and 30 remain set, and the regrown bits 31 to 63 are clear, so
  // the count is 2.
  EXPECT_EQ(bits.GetOnesCount(), 2u);
  EXPECT_TRUE(bits.Get(30));
}

TEST(BitmapTest, RangesAcrossWordBoundaries) {
  Bitmap32 bits(100);
  bits.SetRange(30, 70);
  // Ranges are half-open: [30, 70) sets 40 bits.
  EXPECT_EQ(bits.GetOnesCount(), 40u);
  bits.ClearRange(31, 69);
  // Clearing [31, 69) leaves only the two end bits, 30 and 69.
  EXPECT_EQ(bits.GetOnesCount(), 2u);
  EXPECT_TRUE(bits.Get(30));
  EXPECT_TRUE(bits.Get(69));
  bits.SetRange(5, 5);
  // An empty range changes nothing.
  EXPECT_EQ(bits.GetOnesCount(), 2u);
  bits.SetAll(true);
  EXPECT_EQ(bits.GetOnesCount(), 100u);
  bits.ClearAll();
  EXPECT_TRUE(bits.IsAllZeroes());
}

TEST(BitmapTest, FindNextBeforeLimit) {
  Bitmap32 bits(100);
  bits.SetBit(3);
  bits.SetBit(64);
  size_t index = 0;
  ASSERT_TRUE(bits.FindNextSetBitBeforeLimit(0, 100, &index));
  EXPECT_EQ(index, 3u);
  ASSERT_TRUE(bits.FindNextSetBitBeforeLimit(4, 100, &index));
  EXPECT_EQ(index, 64u);
  // The limit is exclusive, so bit 64 is not found before limit 64.
  EXPECT_FALSE(bits.FindNextSetBitBeforeLimit(4, 64, &index));
  EXPECT_FALSE(bits.FindNextSetBitBeforeLimit(65, 100, &index));
  // An empty search range finds nothing.
  EXPECT_FALSE(bits.FindNextSetBitBeforeLimit(50, 50, &index));

  bits.SetRange(0, 96);
  ASSERT_TRUE(bits.FindNextClearBitBeforeLimit(0, 100, &index));
  EXPECT_EQ(index, 96u);
  // Bits past the size in the last word never count as clear bits.
  EXPECT_FALSE(bits.FindNextClearBitBeforeLimit(0, 96, &index));
  Bitmap32 full(33, true);
  // All 33 bits are set, so there is no clear bit to find.
  EXPECT_FALSE(full.FindFirstClearBit(&index));
}

TEST(BitmapTest, FindPreviousSetBit) {
  Bitmap32 bits(100);
  bits.SetBit(1);
  bits.SetBit(40);
  size_t index = 0;
  ASSERT_TRUE(bits.FindPreviousSetBit(99, &index));
  EXPECT_EQ(index, 40u);
  ASSERT_TRUE(bits.FindPreviousSetBit(40, &index));
  // The backward search includes its start index.
  EXPECT_EQ(index, 40u);
  ASSERT_TRUE(bits.FindPreviousSetBit(39, &index));
  EXPECT_EQ(index, 1u);
  // Starting at 0 with bit 0 clear finds nothing.
  EXPECT_FALSE(bits.FindPreviousSetBit(0, &index));
}

TEST(BitmapTest, IntersectionKeepsCommonStrides) {
  // Strides {1, 4} of one executable and {1, 2, 4} of another: {1, 4} remain.
  Bitmap32 set(5);
  set.SetBit(1);
  set.SetBit(4);
  Bitmap32 other(5);
  other.SetBit(1);
  other.SetBit(2);
  other.SetBit(4);
  set.Intersection(other);
  EXPECT_EQ(set.ToString(), "01001");
  Bitmap32 shorter(2);
  shorter.SetBit(1);
  set.Intersection(shorter);
  // Intersecting with a two-bit map clears every bit past its size, here bit 4.
  EXPECT_EQ(set.ToString(), "01000");
  set.Union(other);
  EXPECT_EQ(set.ToString(), "01101");
  // Equal size and equal bits compare equal; the two-bit map differs.
  EXPECT_EQ(set, other);
  EXPECT_NE(set, shorter);
}

TEST(BitmapDeathTest, IndexBeyondSizeIsFatal) {
  Bitmap32 bits(8);
  // An index equal to the size is already out of range and must stop the process.
  EXPECT_DEATH(bits.SetBit(8), "");
}

}  // namespace
}  // namespace bitmap
}  // namespace util
