/*
 * Tests of Quantize, IncreaseMantissaByEpsilon and SwapByteOrder against hand-computed values.
 */
#include "nlp/varok/base/numeric.h"

#include <cstdint>
#include <vector>

#include "gtest/gtest.h"

namespace varok_base {
namespace {

TEST(QuantizeTest, TruncatesToSignificantDigits) {
  struct Case {
    double value;
    int digits;
    double expected;
  };
  // At 1 digit, 0.0123 has a decimal mantissa of about 0.123, below 1, so it keeps the full digit
  // count: trunc(1.23) * 10^-2 = 0.01. -7.89 truncates toward zero to -7.
  for (const Case& c : std::vector<Case>{{123.456, 2, 120},
                                         {0.0123, 1, 0.01},
                                         {-7.89, 1, -7},
                                         {1234.5, 3, 1230},
                                         {0.0, 3, 0.0},
                                         {123.456, 0, 0.0},
                                         {-8.5, 0, 0.0},
                                         {123.456, -1, 123.456},
                                         {-0.001, -5, -0.001}}) {
    EXPECT_NEAR(Quantize(c.value, c.digits), c.expected, 1e-12)
        << c.value << " to " << c.digits;
  }
}

TEST(IncreaseMantissaByEpsilonTest, AddsToTheBaseTwoMantissa) {
  EXPECT_EQ(IncreaseMantissaByEpsilon(3.0, 0.25), 4.0);  // 0.75 * 2^2 -> 1.0 * 2^2
  EXPECT_EQ(IncreaseMantissaByEpsilon(-1.0, 0.25), -0.5);  // -0.5 * 2^1 -> -0.25 * 2^1
  // frexp gives mantissa 0 and exponent 0 for 0.0, so the result is 0.5 * 2^0.
  EXPECT_EQ(IncreaseMantissaByEpsilon(0.0, 0.5), 0.5);
}

TEST(SwapByteOrderTest, ReversesTheFirstBytes) {
  uint8_t bytes[] = {1, 2, 3, 4, 9};
  SwapByteOrder(bytes, 4);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 5), (std::vector<uint8_t>{4, 3, 2, 1, 9}));
  // The second call reverses only the first three bytes of 4, 3, 2, 1, 9, leaving 1 and 9 in
  // place.
  SwapByteOrder(bytes, 3);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 5), (std::vector<uint8_t>{2, 3, 4, 1, 9}));
  // Sizes below 2, negative included, leave the bytes untouched.
  for (int size : {1, 0, -3}) {
    uint8_t same[] = {1, 2};
    SwapByteOrder(same, size);
    EXPECT_EQ(same[0], 1) << size;
    EXPECT_EQ(same[1], 2) << size;
  }
}

}  // namespace
}  // namespace varok_base
