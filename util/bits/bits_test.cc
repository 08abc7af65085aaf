/*
 * Checks the Bits helpers against hand-counted values, including the zero, negative and capped
 * inputs that end early with -1 or 0.
 */
#include "util/bits/bits.h"

#include <cstdint>

#include "gtest/gtest.h"

namespace {

TEST(BitsTest, Log2Ceiling) {
  EXPECT_EQ(Bits::Log2Ceiling(0), -1);
  EXPECT_EQ(Bits::Log2Ceiling(1), 0);
  EXPECT_EQ(Bits::Log2Ceiling(2), 1);
  EXPECT_EQ(Bits::Log2Ceiling(3), 2);
  EXPECT_EQ(Bits::Log2Ceiling(4), 2);
  EXPECT_EQ(Bits::Log2Ceiling(5), 3);
  // All 32 bits set: floor 31, not a power of two, so the result is 32, one past the width.
  EXPECT_EQ(Bits::Log2Ceiling(0xFFFFFFFFu), 32);
  EXPECT_EQ(Bits::Log2Ceiling64(0), -1);
  EXPECT_EQ(Bits::Log2Ceiling64(uint64_t{1} << 40), 40);
  EXPECT_EQ(Bits::Log2Ceiling64((uint64_t{1} << 40) + 1), 41);
  EXPECT_EQ(Bits::Log2Ceiling128(0), -1);
  // Only the high half's lowest bit is set, which is 2^64, so ceiling and floor are both 64.
  EXPECT_EQ(Bits::Log2Ceiling128(absl::MakeUint128(1, 0)), 64);
  EXPECT_EQ(Bits::Log2Ceiling128(absl::MakeUint128(1, 1)), 65);
  // A zero high half falls back to the 64-bit path: ceil(log2(3)) is 2.
  EXPECT_EQ(Bits::Log2Ceiling128(absl::MakeUint128(0, 3)), 2);
}

TEST(BitsTest, Count) {
  const unsigned char bytes[] = {0xFF, 0x01, 0x80, 0x00, 0x0F, 0xF0, 0xAA, 0x55, 0x03};
  // Nine bytes cover one eight-byte word plus one tail byte, so both loops of Count run.
  EXPECT_EQ(Bits::Count(bytes, 9), 8 + 1 + 1 + 0 + 4 + 4 + 4 + 4 + 2);
  EXPECT_EQ(Bits::Count(bytes, 1), 8);
  EXPECT_EQ(Bits::Count(bytes, 0), 0);
  // A negative length returns 0 before any byte is read.
  EXPECT_EQ(Bits::Count(bytes, -3), 0);
}

TEST(BitsTest, CappedDifferenceStopsAfterTheByteThatPassesTheCap) {
  const unsigned char a[] = {0x00, 0x00, 0x00, 0x00};
  const unsigned char b[] = {0x07, 0x07, 0x07, 0x07};
  // Each 0x07 byte differs in 3 bits: the totals go 3, then 6, which passes cap 4, so 6 is
  // returned.
  EXPECT_EQ(Bits::CappedDifference(a, b, 4, 4), 6);
  // With a large cap all four bytes count, giving 12.
  EXPECT_EQ(Bits::CappedDifference(a, b, 4, 100), 12);
  EXPECT_EQ(Bits::CappedDifference(a, b, 0, 4), 0);
  EXPECT_EQ(Bits::CappedDifference(a, b, 4, -1), 0);
}

}  // namespace
