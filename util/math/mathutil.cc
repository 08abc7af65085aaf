/*
 * Finds the real roots of cubic and quartic polynomials in long double, runs the extended
 * Euclidean algorithm, approximates harmonic numbers, ln(n!) and ln C(n, k), and splits floats and
 * doubles into an integer mantissa and a binary exponent. The quartic solver first removes the
 * cubic term. It then takes one root of a resolvent cubic from the cubic solver and splits the
 * quartic into two quadratics, each solved by the local quadratic helper. Square roots of values
 * that may be slightly negative go through the guarded square root. LogCombinations sums
 * logarithms for small k and switches to differences of Stirling's approximation for larger k. No
 * state is kept between calls.
 */
#include "util/math/mathutil.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "absl/log/check.h"

namespace {

// -1, 0 or 1.
long double Sign(long double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// Appends the real roots of y² + t·y + k to `roots` and returns how many. A double root is
// counted once; nearly zero discriminants count as zero.
int QuadraticRoots(long double t, long double k, long double* roots) {
  const long double discriminant = t * t - 4 * k;
  const long double scale = std::max(2 * t * t, std::fabs(4 * k));
  // The test is relative to the larger of the discriminant's terms, so rounding can neither split
  // a double root into two close roots nor lose it as a negative discriminant. For t = -2, k = 1
  // the discriminant is exactly 0 and the single root is 1.
  if (std::fabs(discriminant) <= MathLimits<double>::kEpsilon * scale) {
    roots[0] = -t / 2;
    return 1;
  }
  if (discriminant < 0) return 0;
  // The larger root first, then the other from the product of the roots: no cancellation.
  const long double u = -(t + (t < 0 ? -1 : 1) * std::sqrt(discriminant)) / 2;
  roots[0] = u;
  // The product of the roots is k, so the second root is k/u. Example t = -3, k = 2: discriminant
  // 1, u = -(-3 - 1)/2 = 2, roots[1] = 2/2 = 1. u is nonzero here because t and the added square
  // root have the same sign and the discriminant is clearly positive.
  roots[1] = k / u;
  return 2;
}

// The square root of `square`, 0 when it is within rounding of 0, and false when it is clearly
// negative.
bool GuardedSqrt(long double square, long double* root) {
  // The window is absolute, not relative to the input, so anything within 1e-9 of zero on either
  // side yields a root of 0.
  if (square > -1e-9 && square < 1e-9) {
    *root = 0;
    return true;
  }
  if (square <= -1e-9) return false;
  *root = std::sqrt(square);
  return true;
}

}  // namespace

bool MathUtil::RealRootsForCubic(long double a, long double b, long double c, long double* r1,
                                 long double* r2, long double* r3) {
  // q and r come from substituting x = y - a/3, which removes the square term. Example a = -6, b =
  // 11, c = -6: q = (36 - 33)/9 = 1/3 and r = (-432 + 594 - 162)/54 = 0.
  const long double q = (a * a - 3 * b) / 9;
  const long double r = (2 * a * a * a - 9 * a * b + 27 * c) / 54;
  if (r * r < q * q * q) {
    // In this branch q³ > r² ≥ 0 forces q > 0, so the square roots are real and the acos argument
    // lies in (-1, 1). In the example theta = π/2, and the three cosines give 1, 3 and 2 in that
    // order, so the roots are not sorted.
    const long double theta = std::acos(r / std::sqrt(q * q * q));
    const long double scale = -2 * std::sqrt(q);
    constexpr long double kTwoThirdsPi = 2.0943951023931953;
    *r1 = scale * std::cos(theta / 3) - a / 3;
    *r2 = scale * std::cos(theta / 3 + kTwoThirdsPi) - a / 3;
    *r3 = scale * std::cos(theta / 3 - kTwoThirdsPi) - a / 3;
    return true;
  }
  // One real root from a cube root whose sign is opposite to r. For a = b = 0, c = -8: q = 0, r =
  // -4, big = cbrt(4 + 4) = 2, and the root is 2 + 0/2 = 2.
  const long double big =
      -Sign(r) * std::pow(std::fabs(r) + std::sqrt(r * r - q * q * q), 0.3333333333333333L);
  // Sign(0) is 0, so big is 0 whenever r is 0. This includes the triple root: (x - 1)³ gives q = r
  // = 0, and all three outputs become 1.
  if (big == 0) {
    *r1 = *r2 = *r3 = -a / 3;
    return true;
  }
  *r1 = big + q / big - a / 3;
  // Only r1 is written on this path; r2 and r3 keep whatever the caller had in them.
  return false;
}

int MathUtil::RealRootsForQuartic(long double a, long double b, long double c, long double d,
                                  long double roots[4]) {
  // Depress with x = y − a/4: y⁴ + p·y² + q·y + r.
  const long double a2 = a * a;
  const long double p = b - 3 * a2 / 8;
  const long double q = a2 * a / 8 - a * b / 2 + c;
  const long double r = -3 * a2 * a2 / 256 + a2 * b / 16 - a * c / 4 + d;
  // n counts the roots written so far. They stay in the depressed variable y until the shift at
  // the end.
  int n = 0;
  // With r near zero, y is a factor, and the cubic solver handles the rest. Example x⁴ - x: p = 0,
  // q = -1, r = 0. The cubic y³ - 1 has the single real root 1, and 0 is appended, so n = 2.
  if (r > -1e-9 && r < 1e-9) {
    // y·(y³ + p·y + q): the cubic's roots and y = 0.
    n = RealRootsForCubic(0, p, q, &roots[0], &roots[1], &roots[2]) ? 3 : 1;
    roots[n++] = 0;
  } else {
    long double z, unused1, unused2;
    // Only the resolvent's first root is used, and both branches of the cubic solver write r1. For
    // x⁴ + 1 (p = q = 0, r = 1) the resolvent is z³ - z, and its first root comes out as -1.
    RealRootsForCubic(-p / 2, -r, r * p / 2 - q * q / 8, &z, &unused1, &unused2);
    long double h, l;
    // The quartic is taken as the product of y² + s·y + (z - h) and y² - s·y + (z + h). A clearly
    // negative radicand ends with no roots. For x⁴ + 1, z²-r is 0 but 2z - p = -2, so 0 is
    // returned.
    if (!GuardedSqrt(z * z - r, &h)) return 0;
    if (!GuardedSqrt(2 * z - p, &l)) return 0;
    // s takes the sign of q so that the cross terms of the two quadratic factors add up to q·y.
    const long double s = q < 0 ? -l : l;
    n = QuadraticRoots(s, z - h, roots);
    // The second factor's roots are appended after the first's; each factor gives at most two, so
    // the four slots suffice.
    n += QuadraticRoots(-s, z + h, roots + n);
    if (n == 0) return 0;
  }
  // Undoes the substitution x = y - a/4 for every root, including the 0 appended in the first
  // branch.
  for (int i = 0; i < n; ++i) roots[i] -= a / 4;
  return n;
}

unsigned int MathUtil::ExtendedGCD(unsigned int a, unsigned int b, int* x, int* y) {
  *x = 1;
  *y = 0;
  // With b = 0 the gcd is a itself and the coefficients stay 1 and 0; for example (7, 0) gives 7.
  if (b == 0) return a;
  int32_t divisor = static_cast<int32_t>(b);
  int32_t dividend = static_cast<int32_t>(a);
  int32_t x0 = 1, x1 = 0, y0 = 0, y1 = 1;
  // Invariant: a·x0 + b·y0 == dividend and a·x1 + b·y1 == divisor. When divisor reaches 0,
  // dividend is the gcd and x0, y0 are its coefficients. (240, 46) ends with 2, -9, 47: -2160 +
  // 2162 = 2.
  while (divisor != 0) {
    const int32_t quotient = dividend / divisor;
    const int32_t remainder = dividend % divisor;
    const int32_t next_x = x0 - quotient * x1;
    const int32_t next_y = y0 - quotient * y1;
    x0 = x1;
    x1 = next_x;
    y0 = y1;
    y1 = next_y;
    dividend = divisor;
    divisor = remainder;
  }
  *x = x0;
  *y = y0;
  return static_cast<unsigned int>(dividend);
}

double MathUtil::Harmonic(int64_t n, double* error) {
  CHECK(n > 0);
  const double x = static_cast<double>(n);
  const double x2 = x * x;
  const double x4 = x2 * x2;
  constexpr double kEulerGamma = 0.5772156649;
  *error = 1 / (256 * x4);
  return std::log(x) + kEulerGamma + 1 / (2 * x) - 1 / (12 * x2) + 1 / (120 * x4) - *error;
}

double MathUtil::Stirling(double n) {
  const double log_n = std::log(n);
  return n * log_n - n + (log_n + kLog2Pi) / 2 + 1 / (12 * n) - 1 / (360 * n * n * n);
}

double MathUtil::LogCombinations(int n, int k) {
  // The checks run in this order, so (2, 3) stops on n >= k, while (-2, -3) passes it and stops on
  // n >= 0.
  CHECK(n >= k);
  CHECK(n >= 0);
  CHECK(k >= 0);
  // ln C(n, k) equals ln C(n, n - k), so taking the smaller k keeps the loop short: (5, 3) runs as
  // (5, 2).
  if (k > n / 2) k = n - k;
  if (k > 15) return Stirling(n) - Stirling(k) - Stirling(n - k);
  double sum = 0;
  // Sums ln((n - k + i)/i) for i = 1..k. For (5, 2) this is ln 4 + ln 2.5 = ln 10. k = 0 leaves
  // the sum at 0.
  for (int i = 1; i <= k; ++i) sum += std::log(n - k + i) - std::log(i);
  return sum;
}

MathUtil::DecomposedFloat MathUtil::Decompose(float value) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  // NaN and infinity are handled before the bit fields are read, because their exponent field is
  // all ones and would decode as a large finite value.
  if (std::isnan(value)) return {0, kMax};
  if (std::isinf(value)) return {value > 0 ? kMax : -kMax, kMax};
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  const int32_t biased = static_cast<int32_t>((bits >> 23) & 0xFF);
  const int32_t fraction = static_cast<int32_t>(bits & 0x7FFFFF);
  // 150 is the bias 127 plus the 23 fraction bits, and a normal value gains the implicit leading
  // bit. 1.0f has field 127 and fraction 0, giving 2²³ × 2⁻²³. Field 0 is subnormal: there is no
  // implicit bit and the exponent is fixed at -149, so denorm_min gives {1, -149}.
  DecomposedFloat result =
      biased == 0 ? DecomposedFloat{fraction, -149} : DecomposedFloat{(1 << 23) + fraction,
                                                                      biased - 150};
  // The sign bit negates the magnitude only at the end, so -0.0 yields mantissa 0.
  if (bits >> 31) result.mantissa = -result.mantissa;
  return result;
}

MathUtil::DecomposedDouble MathUtil::Decompose(double value) {
  constexpr int32_t kMaxExponent = std::numeric_limits<int32_t>::max();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  if (std::isnan(value)) return {0, kMaxExponent};
  if (std::isinf(value)) return {value > 0 ? kMax : -kMax, kMaxExponent};
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  const int32_t biased = static_cast<int32_t>((bits >> 52) & 0x7FF);
  const int64_t fraction = static_cast<int64_t>(bits & ((uint64_t{1} << 52) - 1));
  // 1075 is the bias 1023 plus 52 fraction bits. -0.5 has field 1022, giving 2⁵² × 2⁻⁵³, and the
  // sign is applied afterwards.
  DecomposedDouble result = biased == 0
                                ? DecomposedDouble{fraction, -1074}
                                : DecomposedDouble{(int64_t{1} << 52) + fraction, biased - 1075};
  if (bits >> 63) result.mantissa = -result.mantissa;
  return result;
}
