// Conversions between 32-bit floats and IEEE 754 binary16 (half-precision) bit patterns, as the
// half-float weights of compact FSTs store them.
//
//   uint16_t stored = speech::Binary16::FromFloat(weight);
//   float weight_again = speech::Binary16::ToFloat(stored);
//
// A binary16 pattern holds the sign in bit 15, the exponent (bias 15) in bits 10 to 14 and the
// mantissa in bits 0 to 9. `FromFloat` truncates toward zero: it drops the 13 lowest mantissa
// bits and never rounds up, so values from 65504 up to 65536 give 65504, values of 65536 and more
// give infinity, and values below 2^-24 give zero. A NaN keeps its top ten mantissa bits, so a
// NaN with none of them set becomes infinity. `ToFloat` is exact; `ToFloatFast` flushes
// subnormal patterns to zero. All three are branch-free and keep no state.

#ifndef SPEECH_PORTABLE_FST_COMPACT_BINARY16_H_
#define SPEECH_PORTABLE_FST_COMPACT_BINARY16_H_

#include <cstdint>
#include <cstring>

#include "absl/numeric/bits.h"

namespace speech {

class Binary16 {
 public:
  static uint16_t FromFloat(float x);
  static float ToFloat(uint16_t h);
  static float ToFloatFast(uint16_t h);

 private:
  static uint32_t Bits(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof(bits));
    return bits;
  }
  static float Float(uint32_t bits) {
    float x;
    std::memcpy(&x, &bits, sizeof(x));
    return x;
  }
  // The float bits of a normal, infinite or NaN pattern, or of the zero of its sign.
  static uint32_t NonSubnormalBits(uint32_t sign, uint32_t exponent, uint32_t mantissa) {
    const uint32_t float_exponent =
        exponent == 31 ? 255u : exponent == 0 ? 0u : exponent + 112;
    return sign | float_exponent << 23 | (exponent == 0 ? 0u : mantissa << 13);
  }
};

inline uint16_t Binary16::FromFloat(float x) {
  const uint32_t bits = Bits(x);
  const uint32_t sign = (bits >> 16) & 0x8000;
  const uint32_t e = (bits >> 23) & 0xFF;
  const uint32_t m10 = (bits >> 13) & 0x3FF;
  // Subnormal results: the implicit leading one joins the mantissa before the shift. The shift
  // is clamped so that it stays defined where the result is not used.
  const uint32_t subnormal_shift = e <= 81 ? 31 : 113 - e;
  const uint32_t subnormal = e > 112 ? 0 : (m10 | 0x400) >> subnormal_shift;
  const uint32_t magnitude = e == 255   ? 0x7C00 | m10
                             : e >= 143 ? 0x7C00
                             : e >= 113 ? (e - 112) << 10 | m10
                             : e >= 82  ? subnormal
                                        : 0;
  return static_cast<uint16_t>(sign | magnitude);
}

inline float Binary16::ToFloat(uint16_t h) {
  const uint32_t sign = uint32_t{h & 0x8000u} << 16;
  const uint32_t exponent = (h >> 10) & 0x1F;
  const uint32_t mantissa = h & 0x3FF;
  // A subnormal m * 2^-24 normalised: with k the position of m's highest set bit, exponent
  // 103 + k and the bits below that one as the mantissa.
  const uint32_t k = 31 - static_cast<uint32_t>(absl::countl_zero(mantissa | 1));
  const uint32_t subnormal = sign | (103 + k) << 23 | ((mantissa << (23 - k)) & 0x7FFFFF);
  return Float(exponent == 0 && mantissa != 0 ? subnormal
                                              : NonSubnormalBits(sign, exponent, mantissa));
}

inline float Binary16::ToFloatFast(uint16_t h) {
  const uint32_t sign = uint32_t{h & 0x8000u} << 16;
  return Float(NonSubnormalBits(sign, (h >> 10) & 0x1F, h & 0x3FF));
}

}  // namespace speech

#endif  // SPEECH_PORTABLE_FST_COMPACT_BINARY16_H_
