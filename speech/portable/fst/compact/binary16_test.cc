/*
 * Checks the binary16 conversions: that FromFloat truncates toward zero (at the largest finite
 * value, for NaN payloads and for subnormals), that ToFloat gives exact values, that ToFloatFast
 * flushes subnormals to signed zero, and that all 65536 patterns pass through ToFloat and
 * FromFloat unchanged.
 */
#include "speech/portable/fst/compact/binary16.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "gtest/gtest.h"

namespace speech {
namespace {

float FloatFromBits(uint32_t bits) {
  float x;
  std::memcpy(&x, &bits, sizeof(x));
  return x;
}

uint32_t BitsOf(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof(bits));
  return bits;
}

// All exponent bits set with a nonzero mantissa; with a zero mantissa the pattern is an infinity.
bool IsNanPattern(uint16_t h) { return (h & 0x7C00) == 0x7C00 && (h & 0x3FF) != 0; }

TEST(Binary16Test, FromFloatTruncates) {
  struct Case {
    float in;
    uint16_t want;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // 65520 lies halfway to the next step but truncates to 0x7BFF; 1.5 times 2^-24 drops its half to
  // 0x0001; 1 + 3·2^-12 loses bits below the 10-bit mantissa and stays 0x3C00.
  for (const Case& c : std::vector<Case>{
           {1.0f, 0x3C00},
           {-2.5f, 0xC100},
           {0.1f, 0x2E66},
           {65504.0f, 0x7BFF},
           {65520.0f, 0x7BFF},  // truncated, not rounded up to infinity
           {65535.99f, 0x7BFF},
           {65536.0f, 0x7C00},
           {1e30f, 0x7C00},
           {inf, 0x7C00},
           {-inf, 0xFC00},
           {FloatFromBits(0x7FC00000), 0x7E00},  // the default quiet NaN
           {FloatFromBits(0x7F800001), 0x7C00},  // a NaN whose payload lies below bit 13
           {FloatFromBits(0xFFC00001), 0xFE00},
           {0.0f, 0x0000},
           {-0.0f, 0x8000},
           {std::ldexp(1.0f, -14), 0x0400},  // the smallest normal
           {std::ldexp(1.0f, -24), 0x0001},  // the smallest subnormal
           {std::ldexp(1.5f, -24), 0x0001},
           {std::ldexp(1023.0f, -24), 0x03FF},
           {std::ldexp(1.0f, -25), 0x0000},
           {-std::ldexp(1.0f, -25), 0x8000},
           {std::ldexp(1.0f, -45), 0x0000},
           {std::numeric_limits<float>::denorm_min(), 0x0000},
           {1.0f + 3 * std::ldexp(1.0f, -12), 0x3C00},
       }) {
    EXPECT_EQ(Binary16::FromFloat(c.in), c.want) << "in: " << c.in << " bits " << std::hex
                                                 << BitsOf(c.in);
  }
}

TEST(Binary16Test, ToFloatIsExact) {
  EXPECT_EQ(Binary16::ToFloat(0x3C00), 1.0f);
  EXPECT_EQ(Binary16::ToFloat(0xC100), -2.5f);
  EXPECT_EQ(Binary16::ToFloat(0x7BFF), 65504.0f);
  EXPECT_EQ(Binary16::ToFloat(0x0001), std::ldexp(1.0f, -24));
  EXPECT_EQ(Binary16::ToFloat(0x03FF), std::ldexp(1023.0f, -24));
  // 0x0200 is the subnormal 512·2^-24, which is 2^-15.
  EXPECT_EQ(Binary16::ToFloat(0x0200), std::ldexp(1.0f, -15));
  EXPECT_EQ(Binary16::ToFloat(0x7C00), std::numeric_limits<float>::infinity());
  EXPECT_EQ(Binary16::ToFloat(0xFC00), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(BitsOf(Binary16::ToFloat(0x8000)), 0x80000000u);
  // Mantissa 0x201 shifted left by 13 is 0x402000; with the all-ones float exponent 0x7F800000
  // that gives 0x7FC02000.
  EXPECT_EQ(BitsOf(Binary16::ToFloat(0x7E01)), 0x7FC02000u) << "a NaN keeps its payload";
}

TEST(Binary16Test, ToFloatFastFlushesSubnormals) {
  EXPECT_EQ(BitsOf(Binary16::ToFloatFast(0x0001)), 0u);
  EXPECT_EQ(BitsOf(Binary16::ToFloatFast(0x03FF)), 0u);
  EXPECT_EQ(BitsOf(Binary16::ToFloatFast(0x8001)), 0x80000000u);
  EXPECT_EQ(Binary16::ToFloatFast(0x0400), std::ldexp(1.0f, -14));
}

// Every pattern: the exact conversion round-trips, and the fast one agrees with it outside the
// subnormals.
TEST(Binary16Test, EveryPatternRoundTrips) {
  // The counter is 32 bits wide so that h <= 0xFFFF can become false; a 16-bit counter would wrap
  // to 0.
  for (uint32_t h = 0; h <= 0xFFFF; ++h) {
    const auto pattern = static_cast<uint16_t>(h);
    const float exact = Binary16::ToFloat(pattern);
    // NaN patterns are only checked to stay NaN.
    if (IsNanPattern(pattern)) {
      EXPECT_TRUE(std::isnan(exact)) << std::hex << h;
      continue;
    }
    EXPECT_EQ(Binary16::FromFloat(exact), pattern) << std::hex << h;
    const bool subnormal = (h & 0x7C00) == 0 && (h & 0x3FF) != 0;
    if (!subnormal) {
      EXPECT_EQ(BitsOf(Binary16::ToFloatFast(pattern)), BitsOf(exact)) << std::hex << h;
    }
  }
}

}  // namespace
}  // namespace speech
