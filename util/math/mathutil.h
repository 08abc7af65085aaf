// Numeric helpers: integer powers, real roots of cubic and quartic polynomials, the extended
// Euclidean algorithm, harmonic numbers, Stirling's approximation, logarithms of binomial
// coefficients and the exact decomposition of a float or double into mantissa and binary exponent.
//
//   MathUtil::IPow(1.5, 4) == 5.0625
//   MathUtil::Decompose(1.0f)  // {8388608, -23}
//
// All functions are pure and thread-safe.
#ifndef UTIL_MATH_MATHUTIL_H_
#define UTIL_MATH_MATHUTIL_H_

#include <cstdint>
#include <type_traits>

template <typename T>
struct MathLimits;

template <>
struct MathLimits<double> {
  // The double machine epsilon.
  static constexpr double kEpsilon = 2.220446049250313e-16;
};

class MathUtil {
 public:
  // value == mantissa × 2^exponent exactly for finite values. Infinities have exponent INT32_MAX
  // and the largest mantissa of their sign; NaN has exponent INT32_MAX and mantissa 0.
  struct DecomposedFloat {
    int32_t mantissa;
    int32_t exponent;
  };
  struct DecomposedDouble {
    int64_t mantissa;
    int32_t exponent;
  };

  // ln 2π.
  static constexpr double kLog2Pi = 1.8378770664093453;

  // Real roots of x³ + a·x² + b·x + c = 0. True when the three roots were written to r1, r2, r3;
  // false when only the one real root was written to r1.
  static bool RealRootsForCubic(long double a, long double b, long double c, long double* r1,
                                long double* r2, long double* r3);

  // Real roots of x⁴ + a·x³ + b·x² + c·x + d = 0, written to the first n of `roots` (room for 4);
  // returns n.
  static int RealRootsForQuartic(long double a, long double b, long double c, long double d,
                                 long double roots[4]);

  // The greatest common divisor g of `a` and `b`, with *x and *y such that a·x + b·y = g.
  // Operands must be below 2^31.
  static unsigned int ExtendedGCD(unsigned int a, unsigned int b, int* x, int* y);

  // Asymptotic approximation of the n-th harmonic number (n > 0, else the process stops);
  // `*error` receives the size of its last term.
  static double Harmonic(int64_t n, double* error);

  // Stirling's approximation of ln(n!).
  static double Stirling(double n);

  // ln C(n, k); stops the process unless n >= k >= 0.
  static double LogCombinations(int n, int k);

  static DecomposedFloat Decompose(float value);
  static DecomposedDouble Decompose(double value);

  // `base` raised to a non-negative integer power by repeated squaring; exponent 0 gives 1. The
  // order of the multiplications is fixed, so results are reproducible to the last bit.
  template <typename T>
  static T IPow(T base, int exp) {
    static_assert(std::is_floating_point<T>::value, "IPow is for float and double");
    if (exp < 16) {
      // The needed squares base, base^2, base^4, base^8 from the lowest bit up.
      T result = 1;
      for (T square = base; exp != 0; exp >>= 1, square *= square) {
        if (exp & 1) result *= square;
      }
      return result;
    }
    // Left-to-right square-and-multiply over the exponent's bits.
    int top = 1;
    while ((exp >> top) != 0) ++top;
    T result = base;
    for (int bit = top - 2; bit >= 0; --bit) {
      result *= result;
      if ((exp >> bit) & 1) result *= base;
    }
    return result;
  }
};

#endif  // UTIL_MATH_MATHUTIL_H_
