/*
 * Checks CharSet membership, including bytes above 0x7F and compile-time construction, along with
 * ranges and the union, intersection and complement operators.
 */
#include "absl/strings/charset.h"

#include "gtest/gtest.h"

namespace {

TEST(CharSetTest, MembershipAndAlgebra) {
  // '\xFF' checks that bytes index as unsigned: 255 >> 6 is 3, so it lands in the last of the four
  // 64-bit words.
  constexpr absl::CharSet kPunct(",;\xFF");
  static_assert(kPunct.contains(','), "built at compile time");
  EXPECT_TRUE(kPunct.contains(';'));
  EXPECT_TRUE(kPunct.contains('\xFF'));
  EXPECT_FALSE(kPunct.contains('a'));
  EXPECT_FALSE(kPunct.contains('\0'));
  EXPECT_TRUE(absl::CharSet().empty());
  EXPECT_FALSE(kPunct.empty());

  const absl::CharSet digits = absl::CharSet::Range('0', '9');
  EXPECT_TRUE(digits.contains('0') && digits.contains('9'));
  EXPECT_FALSE(digits.contains('/') || digits.contains(':'));
  // Range with lo above hi is empty; Range('\x80', '\xFF') compares as unsigned and so spans the
  // upper 128 bytes.
  EXPECT_TRUE(absl::CharSet::Range('b', 'a').empty());
  EXPECT_TRUE(absl::CharSet::Range('\x80', '\xFF').contains('\xFF'));

  const absl::CharSet both = digits | absl::CharSet::Char('x');
  EXPECT_TRUE(both.contains('5') && both.contains('x'));
  // Intersecting with "x5z" keeps x and 5, the two bytes both sets hold.
  EXPECT_EQ(both & absl::CharSet("x5z"), absl::CharSet("x5"));
  EXPECT_TRUE((~digits).contains('a'));
  EXPECT_FALSE((~digits).contains('3'));
  EXPECT_TRUE((digits & ~digits).empty());
  EXPECT_TRUE(absl::CharSet::AsciiWhitespace().contains('\v'));
  EXPECT_FALSE(absl::CharSet::AsciiWhitespace().contains('\0'));
}

}  // namespace
