/*
 * Implements the three helpers declared in numeric.h with std::reverse, frexp, ldexp, trunc and
 * pow.
 */
#include "nlp/varok/base/numeric.h"

#include <algorithm>
#include <cmath>

namespace varok_base {

void SwapByteOrder(void* data, int size) {
  if (size < 2) return;
  unsigned char* bytes = static_cast<unsigned char*>(data);
  std::reverse(bytes, bytes + size);
}

double Quantize(double value, int digits) {
  if (digits < 0) return value;
  if (digits == 0) return 0.0;
  int exponent = 0;
  const double mantissa = std::frexp(value, &exponent);
  // The base-2 exponent in decimal, split into its integer and fractional parts.
  const double decimal_exponent = exponent * 0.6931471805599453 / 2.302585092994046;
  const double whole = std::trunc(decimal_exponent);
  const double a = mantissa * std::pow(10.0, decimal_exponent - whole);
  // When |a| >= 1 it already holds one integer digit, so one fewer place is kept: 123.456 at 2
  // digits gives a about 1.23, places 1, trunc(12.3) * 10^1 = 120.
  const int places = std::fabs(a) >= 1.0 ? digits - 1 : digits;
  return std::trunc(a * std::pow(10.0, places)) * std::pow(10.0, whole - places);
}

double IncreaseMantissaByEpsilon(double value, double epsilon) {
  int exponent = 0;
  const double mantissa = std::frexp(value, &exponent);
  // Only the mantissa changes; ldexp reapplies the unchanged exponent.
  return std::ldexp(mantissa + epsilon, exponent);
}

}  // namespace varok_base
