/*
 * Checks both ConstantDivisor specializations against the hardware / and % operators. Divisors
 * include edge values, and operands include 0, neighbours of the divisor, the maximum and
 * thousands of random values. It also pins the divide-by-48 example and confirms that divisors 0
 * and 1 are fatal.
 */
#include "util/math/constant_divisor.h"

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "gtest/gtest.h"

namespace util {
namespace math {
namespace {

TEST(ConstantDivisorTest, Uint64MatchesHardwareDivision) {
  std::mt19937_64 random(7);
  // The largest divisors give the smallest multipliers: for 2^64 - 1, M is 2^64 + 2, so the high
  // word is 1 and the low word 2.
  const std::vector<unsigned long long> divisors = {2,
                                                    3,
                                                    7,
                                                    10,
                                                    24,
                                                    48,
                                                    1000,
                                                    (1ull << 32) + 1,
                                                    std::numeric_limits<uint64_t>::max() / 3,
                                                    std::numeric_limits<uint64_t>::max() - 1,
                                                    std::numeric_limits<uint64_t>::max()};
  for (unsigned long long d : divisors) {
    const ConstantDivisor<unsigned long long> divisor(d);
    // d - 1, d and d + 1 straddle the first change of quotient; for the largest divisor d + 1
    // wraps to 0.
    std::vector<unsigned long long> operands = {0, 1,     d - 1,
                                                d, d + 1, std::numeric_limits<uint64_t>::max()};
    // Fixed seeds keep any failing operand reproducible.
    for (int i = 0; i < 2000; ++i) operands.push_back(random());
    for (unsigned long long n : operands) {
      ASSERT_EQ(divisor.Div(n), n / d) << n << " / " << d;
      ASSERT_EQ(divisor.Mod(n), n % d) << n << " % " << d;
    }
  }
}

TEST(ConstantDivisorTest, FortyEight) {
  const ConstantDivisor<unsigned long long> divisor(48);
  // 2^64 leaves remainder 16 when divided by 48, so 2^64 - 1 leaves 15.
  EXPECT_EQ(divisor.Mod(std::numeric_limits<uint64_t>::max()), 15u);
  EXPECT_EQ(divisor.Mod(0), 0u);
  EXPECT_EQ(divisor.Mod(47), 47u);
  EXPECT_EQ(divisor.divisor(), 48u);
}

TEST(ConstantDivisorTest, Uint32MatchesHardwareDivision) {
  std::mt19937 random(11);
  // 65537 and the two largest 32-bit values test multipliers near their extremes.
  for (unsigned int d : {2u, 3u, 9u, 48u, 65537u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
    const ConstantDivisor<unsigned int> divisor(d);
    std::vector<unsigned int> operands = {0, 1, d - 1, d, 0xFFFFFFFFu};
    for (int i = 0; i < 2000; ++i) operands.push_back(random());
    for (unsigned int n : operands) {
      ASSERT_EQ(divisor.Div(n), n / d) << n << " / " << d;
      ASSERT_EQ(divisor.Mod(n), n % d) << n << " % " << d;
    }
  }
}

TEST(ConstantDivisorDeathTest, RefusesZeroAndOne) {
  // The check runs before any division, which also keeps divisor 0 from reaching UINT64_MAX / d.
  EXPECT_DEATH(ConstantDivisor<unsigned long long>(1),
               "ConstantDivisor<uint64> only supports denominators > 1.");
  EXPECT_DEATH(ConstantDivisor<unsigned int>(0),
               "ConstantDivisor<uint32> only supports denominators > 1.");
}

}  // namespace
}  // namespace math
}  // namespace util
