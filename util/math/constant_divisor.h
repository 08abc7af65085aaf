// Division by a divisor fixed at construction, done with one wide multiplication instead of a
// hardware divide. The concurrent cache uses it to pick a bucket for every lookup.
//
//   util::math::ConstantDivisor<unsigned long long> by_48(48);
//   by_48.Div(n) == n / 48;  by_48.Mod(n) == n % 48;   // exact for every 64-bit n
//
// The multiplier is M = floor((2^W - 1) / d) + 1 = ceil(2^W / d) with W twice the operand width,
// and the quotient is floor(n * M / 2^W); with W = 2 x the operand width this is exact for every
// operand. Values are immutable and may be shared between threads.
#ifndef UTIL_MATH_CONSTANT_DIVISOR_H_
#define UTIL_MATH_CONSTANT_DIVISOR_H_

#include <cstdint>

#include "absl/log/check.h"
#include "absl/numeric/int128.h"

namespace util {
namespace math {

template <typename T>
class ConstantDivisor;

template <>
class ConstantDivisor<unsigned long long> {
 public:
  // `d` must be greater than 1 (fatal otherwise).
  explicit ConstantDivisor(unsigned long long d) : divisor_(d) {
    CHECK(d > 1) << "ConstantDivisor<uint64> only supports denominators > 1.";
    const absl::uint128 multiplier = absl::Uint128Max() / d + 1;
    multiplier_low_ = absl::Uint128Low64(multiplier);
    multiplier_high_ = absl::Uint128High64(multiplier);
  }

  unsigned long long divisor() const { return divisor_; }

  unsigned long long Div(unsigned long long n) const {
    // floor(n * M / 2^128) with M = high * 2^64 + low.
    const absl::uint128 low_product = absl::uint128(n) * multiplier_low_;
    const absl::uint128 high_product = absl::uint128(n) * multiplier_high_;
    return absl::Uint128High64(high_product + absl::Uint128High64(low_product));
  }

  unsigned long long Mod(unsigned long long n) const { return n - Div(n) * divisor_; }

 private:
  uint64_t multiplier_low_;
  uint64_t multiplier_high_;
  unsigned long long divisor_;
};

template <>
class ConstantDivisor<unsigned int> {
 public:
  // `d` must be greater than 1 (fatal otherwise).
  explicit ConstantDivisor(unsigned int d) : divisor_(d) {
    CHECK(d > 1) << "ConstantDivisor<uint32> only supports denominators > 1.";
    multiplier_ = UINT64_MAX / d + 1;
  }

  unsigned int divisor() const { return divisor_; }

  unsigned int Div(unsigned int n) const {
    return static_cast<unsigned int>(absl::Uint128High64(absl::uint128(n) * multiplier_));
  }

  unsigned int Mod(unsigned int n) const { return n - Div(n) * divisor_; }

 private:
  uint64_t multiplier_;
  unsigned int divisor_;
};

}  // namespace math
}  // namespace util

#endif  // UTIL_MATH_CONSTANT_DIVISOR_H_
