// Small numeric helpers shared by the model code.
//
//   MathUtil::IPow(1.5, 4) == 5.0625
#ifndef UTIL_MATH_MATHUTIL_H_
#define UTIL_MATH_MATHUTIL_H_

#include <type_traits>

class MathUtil {
 public:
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
