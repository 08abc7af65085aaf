/*
 * Checks the MathUtil helpers against hand-worked cases. Cubic and quartic roots are compared
 * within a tolerance and in the order the solvers produce them. Extended GCD must give exact
 * coefficients, and harmonic, Stirling and log-combination values must match closed forms. The
 * death tests confirm the process stops on broken preconditions. Float and double decomposition
 * must be exact, including subnormals, infinity and NaN.
 */
#include "util/math/mathutil.h"

#include <cmath>
#include <limits>

#include "gtest/gtest.h"

namespace {

// Absolute tolerance for the cubic cases; the quartic cases use the looser 1e-6.
constexpr double kTolerance = 1e-9;

TEST(MathUtilTest, CubicWithThreeRoots) {
  long double r1, r2, r3;
  ASSERT_TRUE(MathUtil::RealRootsForCubic(-6, 11, -6, &r1, &r2, &r3));
  // The trigonometric formula yields 1, 3, 2 in that order, unsorted, so these expectations depend
  // on that order.
  EXPECT_NEAR(r1, 1, kTolerance);
  EXPECT_NEAR(r2, 3, kTolerance);
  EXPECT_NEAR(r3, 2, kTolerance);
}

TEST(MathUtilTest, CubicWithOneRealRoot) {
  // r2 and r3 start at a sentinel so the test can show that the one-root path leaves them alone.
  long double r1 = 0, r2 = -7, r3 = -7;
  EXPECT_FALSE(MathUtil::RealRootsForCubic(0, 0, -8, &r1, &r2, &r3));
  EXPECT_NEAR(r1, 2, kTolerance);
  EXPECT_EQ(r2, -7);  // untouched
  EXPECT_EQ(r3, -7);
}

TEST(MathUtilTest, CubicWithTripleRoot) {
  long double r1, r2, r3;
  // (x − 1)³ = x³ − 3x² + 3x − 1.
  ASSERT_TRUE(MathUtil::RealRootsForCubic(-3, 3, -1, &r1, &r2, &r3));
  // Here q = r = 0, so the solver takes the branch where big is 0 and writes -a/3 = 1 three times.
  EXPECT_NEAR(r1, 1, kTolerance);
  EXPECT_NEAR(r2, 1, kTolerance);
  EXPECT_NEAR(r3, 1, kTolerance);
}

TEST(MathUtilTest, QuarticWithFourRoots) {
  long double roots[4];
  // This is (x - 1)(x - 2)(x - 3)(x - 4). The order 1, 4, 2, 3 is the order in which the two
  // quadratic factors yield their roots.
  ASSERT_EQ(MathUtil::RealRootsForQuartic(-10, 35, -50, 24, roots), 4);
  EXPECT_NEAR(roots[0], 1, 1e-6);
  EXPECT_NEAR(roots[1], 4, 1e-6);
  EXPECT_NEAR(roots[2], 2, 1e-6);
  EXPECT_NEAR(roots[3], 3, 1e-6);
}

TEST(MathUtilTest, QuarticWithoutRealRoots) {
  long double roots[4];
  // The resolvent root -1 makes 2z - p = -2, which is clearly negative, so the solver reports no
  // roots.
  EXPECT_EQ(MathUtil::RealRootsForQuartic(0, 0, 0, 1, roots), 0);  // x⁴ + 1
}

TEST(MathUtilTest, QuarticWithAZeroConstantKeepsTheRootAtZero) {
  // x⁴ − x = x·(x³ − 1): the real roots are 1 and 0.
  long double roots[4];
  ASSERT_EQ(MathUtil::RealRootsForQuartic(0, 0, -1, 0, roots), 2);
  EXPECT_NEAR(roots[0], 1, 1e-6);
  EXPECT_NEAR(roots[1], 0, 1e-6);
  // x⁴ − 5x² + 4x = x·(x − 1)·(x² + x − 4): four real roots, one of them 0.
  ASSERT_EQ(MathUtil::RealRootsForQuartic(0, -5, 4, 0, roots), 4);
  // The order of these roots is not pinned down here, so the test checks that each is a root and
  // that one of them is 0.
  bool has_zero = false;
  for (int i = 0; i < 4; ++i) {
    const long double x = roots[i];
    EXPECT_NEAR(x * x * x * x - 5 * x * x + 4 * x, 0, 1e-6) << x;
    has_zero |= std::fabs(x) < 1e-9;
  }
  EXPECT_TRUE(has_zero);
}

TEST(MathUtilTest, ExtendedGCD) {
  int x = 0, y = 0;
  EXPECT_EQ(MathUtil::ExtendedGCD(240, 46, &x, &y), 2u);
  // Exact coefficients: 240·(-9) + 46·47 = -2160 + 2162 = 2.
  EXPECT_EQ(x, -9);
  EXPECT_EQ(y, 47);
  EXPECT_EQ(MathUtil::ExtendedGCD(7, 0, &x, &y), 7u);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(MathUtil::ExtendedGCD(17, 5, &x, &y), 1u);
  // Only the Bézout identity is checked for this pair.
  EXPECT_EQ(17 * x + 5 * y, 1);
}

TEST(MathUtilTest, HarmonicStirlingAndCombinations) {
  double error = 0;
  EXPECT_NEAR(MathUtil::Harmonic(1000, &error), 7.485470860550345, 1e-9);
  // The reported error is exactly the last term, 1/(256·n⁴) with n = 1000.
  EXPECT_DOUBLE_EQ(error, 1 / (256 * 1e12));
  // lgamma(21) is ln(20!), the value Stirling approximates.
  EXPECT_NEAR(MathUtil::Stirling(20), std::lgamma(21.0), 1e-6);
  EXPECT_NEAR(MathUtil::LogCombinations(5, 2), std::log(10.0), 1e-12);
  // Symmetry maps (5, 3) to (5, 2), so both give ln 10.
  EXPECT_NEAR(MathUtil::LogCombinations(5, 3), std::log(10.0), 1e-12);
  // k = 20 > 15: the Stirling path, within its accuracy of ln C(40, 20).
  EXPECT_NEAR(MathUtil::LogCombinations(40, 20), std::log(137846528820.0), 1e-6);
  // k = 0 leaves the loop empty and the sum at 0.
  EXPECT_EQ(MathUtil::LogCombinations(3, 0), 0);
}

TEST(MathUtilDeathTest, BrokenPreconditionsStop) {
  double error;
  EXPECT_DEATH(MathUtil::Harmonic(0, &error), "n > 0");
  // Each death message names the first check that fails.
  EXPECT_DEATH(MathUtil::LogCombinations(2, 3), "n >= k");
  EXPECT_DEATH(MathUtil::LogCombinations(-2, -3), "n >= 0");
}

TEST(MathUtilTest, Decompose) {
  const MathUtil::DecomposedFloat one = MathUtil::Decompose(1.0f);
  // 1.0f decomposes as 2²³ × 2⁻²³.
  EXPECT_EQ(one.mantissa, 8388608);
  EXPECT_EQ(one.exponent, -23);
  const MathUtil::DecomposedDouble half = MathUtil::Decompose(-0.5);
  EXPECT_EQ(half.mantissa, -4503599627370496);
  EXPECT_EQ(half.exponent, -53);
  const MathUtil::DecomposedFloat tiny =
      MathUtil::Decompose(std::numeric_limits<float>::denorm_min());
  EXPECT_EQ(tiny.mantissa, 1);
  EXPECT_EQ(tiny.exponent, -149);
  EXPECT_EQ(MathUtil::Decompose(-std::numeric_limits<double>::infinity()).mantissa,
            -std::numeric_limits<int64_t>::max());
  const MathUtil::DecomposedFloat nan = MathUtil::Decompose(std::nanf(""));
  EXPECT_EQ(nan.mantissa, 0);
  EXPECT_EQ(nan.exponent, std::numeric_limits<int32_t>::max());
  // Exact for finite values.
  for (double v : {3.75, -1e-310, 6.02e23}) {
    const MathUtil::DecomposedDouble d = MathUtil::Decompose(v);
    // ldexp rebuilds mantissa × 2^exponent, which must equal the input exactly, including the
    // subnormal -1e-310.
    EXPECT_EQ(std::ldexp(static_cast<double>(d.mantissa), d.exponent), v);
  }
}

}  // namespace
