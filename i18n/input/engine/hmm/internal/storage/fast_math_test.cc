/*
 * Checks the fast logarithm and exponential approximations: exact answers at powers of two and at
 * interval edges, error bounds at scattered arguments, and chosen table entries against their
 * generating formulas.
 */
#include "i18n/input/engine/hmm/internal/storage/fast_math.h"

#include <cmath>

#include "gtest/gtest.h"

namespace {

TEST(FastMathClassTest, LogTwoAtTableEdgesAndBetween) {
  // 1.0 has mantissa 0, so index 0, fraction 0 and exponent 0 read log[0] exactly.
  EXPECT_EQ(FastMathClass::FastLog2(1.0f), 0.0f);
  EXPECT_EQ(FastMathClass::FastLog2(2.0f), 1.0f);
  // 1.5 falls on interval 64 with fraction 0, so the only error is log[64]'s rounding to float.
  EXPECT_NEAR(FastMathClass::FastLog2(1.5f), std::log2(1.5), std::ldexp(1.0, -20));
  EXPECT_FLOAT_EQ(FastMathClass::FastLog(8.0f), 3 * 0.6931472f);
  for (float x : {0.001f, 0.3f, 7.0f, 1234.5f, 1e20f}) {
    EXPECT_NEAR(FastMathClass::FastLog2(x), std::log2(x), 1e-4) << x;
  }
}

TEST(FastMathClassTest, ExpTwo) {
  // 0 + 383 places 127 in bits 15 to 22 and zeroes the fraction bits, giving exactly 2^0; -1 gives
  // 382, hence 126, which is 0.5.
  EXPECT_EQ(FastMathClass::FastExp2(0.0f), 1.0f);
  EXPECT_EQ(FastMathClass::FastExp2(-1.0f), 0.5f);
  // At 0.5 the table index is 64 with no fine part, so only the truncated mantissa limits
  // accuracy.
  EXPECT_NEAR(FastMathClass::FastExp2(0.5f) / std::sqrt(2.0), 1.0, std::ldexp(1.0, -14));
  for (float y : {-100.25f, -3.7f, 0.01f, 10.5f, 120.0f}) {
    EXPECT_NEAR(FastMathClass::FastExp2(y) / std::exp2(y), 1.0, 1e-4) << y;
  }
  EXPECT_NEAR(FastMathClass::FastExp(1.0f), std::exp(1.0), 1e-3);
}

TEST(FastMathClassTest, TableEntries) {
  EXPECT_EQ(FastMathClass::cache_.fine_exp[0], 1.0f);
  EXPECT_EQ(FastMathClass::cache_.fine_exp[255], static_cast<float>(std::exp2(255 / 32768.0)));
  EXPECT_EQ(FastMathClass::cache_.log[0], 0.0f);
  // The last slope reaches log2(2) = 1 at the end of the last interval.
  EXPECT_NEAR(FastMathClass::cache_.log[127] + 65536 * FastMathClass::cache_.log_slope[127], 1.0,
              1e-6);
}

TEST(FastMathDClassTest, ExactPowersAndAccuracy) {
  // 3 + 66559 = 66562, whose float mantissa holds 1026 = 1023 + 3 above 7 zero fraction bits. That
  // becomes a double exponent of 3 with mantissa 0, which is exactly 8.
  EXPECT_EQ(FastMathDClass::VeryFastExp2(3.0), 8.0);
  EXPECT_EQ(FastMathDClass::FastLog2(8.0), 3.0);
  EXPECT_EQ(FastMathDClass::VeryFastLog2(8.0), 3.0);
  for (double x : {0.01, 1.5, 3.3, 1e10}) {
    EXPECT_NEAR(FastMathDClass::FastLog2(x), std::log2(x), 2e-5) << x;  // linear in 1/128 steps
  }
  for (double y : {-20.3, -1.0, 0.0, 0.5, 33.125}) {
    EXPECT_NEAR(FastMathDClass::FastExp2(y) / std::exp2(y), 1.0, 1e-5) << y;
  }
  EXPECT_NEAR(FastMathDClass::cache_.slope, 2.5284947421414435e-12, 1e-24);
}

}  // namespace
