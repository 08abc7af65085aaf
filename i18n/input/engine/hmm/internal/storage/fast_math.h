// Table-driven approximations of log2 and exp2, for scorers that turn counts into log
// probabilities or add probabilities held as logarithms in inner loops.
//
//   float ln = FastMathClass::FastLog(8.0f);    // ~ 2.0794415
//   float p = FastMathClass::FastExp(-0.5f);
//
// Both classes split the argument's mantissa into 128 intervals [1 + i/128, 1 + (i+1)/128)
// selected by its top 7 bits, and interpolate linearly inside the interval. The tables (`cache_`)
// are filled once, when the library is loaded, by `GenerateTable()`; nothing may call these
// functions from another library's static initialiser.
//
// Ranges: log2 wants a positive normal argument; the single-precision exp2 wants -126 <= y <= 127
// (normal results), the double-precision ones an argument whose result is a normal double.
// Outside them the answers are meaningless, but every table index is masked, so no call reads
// outside a table. Thread-safety: the tables are constant after loading; any thread may call.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_FAST_MATH_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_FAST_MATH_H_

#include <cmath>
#include <cstdint>
#include <cstring>

class FastMathClass {
 public:
  static constexpr int kBits = 7;
  static constexpr uint32_t kMask1 = 0x7F;
  static constexpr uint32_t kMask2 = 0x7F80;
  static constexpr uint32_t kMask3 = 0xFFFF;
  static constexpr uint32_t kMask4 = 0xFF;

  // 2,560 bytes, the four arrays one after the other.
  struct Table {
    float log[128];          // log2(1 + i/128)
    float log_slope[128];    // (log2(1 + (i+1)/128) - log[i]) x 2^-16
    int32_t exp_mantissa[128];  // mantissa bits of 2^(i/128) as a float
    float fine_exp[256];     // 2^(k x 2^-15)
  };
  static_assert(sizeof(Table) == 2560, "the single-precision table is 2,560 bytes");

  static const Table cache_;
  static Table GenerateTable();

  // log2(x) for a positive normal x.
  static float FastLog2(float x) {
    const uint32_t b = BitsOf(x);
    const uint32_t index = (b >> 16) & kMask1;
    const float fraction = static_cast<float>(b & kMask3);
    const float exponent = static_cast<float>(static_cast<int>((b >> 23) & kMask4) - 127);
    return std::fma(fraction, cache_.log_slope[index], cache_.log[index] + exponent);
  }
  // The natural logarithm of a positive normal x.
  static float FastLog(float x) { return FastLog2(x) * 0.6931472f; }

  // 2^y for -126 <= y <= 127.
  static float FastExp2(float y) {
    // Adding 383 rounds y to a multiple of 2^-15 and leaves its integer part plus 127 in bits
    // 15 to 22 of the sum's pattern.
    const uint32_t t = BitsOf(y + 383.0f);
    const uint32_t power = ((t << 8) & 0x7F800000u) |
                           static_cast<uint32_t>(cache_.exp_mantissa[(t >> 8) & kMask1]);
    return cache_.fine_exp[t & kMask4] * FloatOf(power);
  }
  // e^x for arguments whose result is a normal float.
  static float FastExp(float x) { return FastExp2(x * 1.442695f); }

 private:
  static uint32_t BitsOf(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof(b));
    return b;
  }
  static float FloatOf(uint32_t b) {
    float x;
    std::memcpy(&x, &b, sizeof(x));
    return x;
  }
};

class FastMathDClass {
 public:
  static constexpr int kBits = 7;
  static constexpr uint64_t kMask1 = 0x7F;
  static constexpr uint64_t kMask2 = 0x1FFF;
  static constexpr uint64_t kMask3 = 0x3FF80;

  // 4,616 bytes, the arrays one after the other.
  struct Table {
    double log[128];           // log2(1 + i/128)
    double coarse_slope[128];  // (log2(1 + (i+1)/128) - log2(1 + i/128)) x 2^-13
    double fine_slope[128];    // the same difference x 2^-44
    int32_t exp_mantissa[128];  // the high 20 mantissa bits of 2^(i/128) as a double
    double exp[128];           // 2^(i/128)
    double slope;              // (2^(1/128) - 1) x 2^-31
  };
  static_assert(sizeof(Table) == 4616, "the double-precision table is 4,616 bytes");

  static const Table cache_;
  static Table GenerateTable();

  static double FastLog2(double x) {
    const uint64_t b = BitsOf(x);
    const uint64_t index = (b >> 45) & kMask1;
    const double m13 = static_cast<double>((b >> 32) & kMask2);
    const double m31 = static_cast<double>((b >> 1) & 0x7FFFFFFFu);
    const double exponent = static_cast<double>(static_cast<int>((b >> 52) & 0x7FF) - 1023);
    return std::fma(m31, cache_.fine_slope[index],
                    std::fma(m13, cache_.coarse_slope[index], cache_.log[index] + exponent));
  }
  // log2 without interpolation inside the interval.
  static double VeryFastLog2(double x) {
    const uint64_t b = BitsOf(x);
    return cache_.log[(b >> 45) & kMask1] +
           static_cast<double>(static_cast<int>((b >> 52) & 0x7FF) - 1023);
  }
  // 2^y to 7 fraction bits of y.
  static double VeryFastExp2(double y) {
    uint32_t t;
    const float sum = static_cast<float>(y + 66559.0);
    std::memcpy(&t, &sum, sizeof(t));
    const uint64_t high =
        ((t << 13) & 0x7FF00000u) | static_cast<uint32_t>(cache_.exp_mantissa[t & kMask1]);
    return DoubleOf(high << 32);
  }
  static double FastExp2(double y) {
    const uint64_t t = BitsOf(y + 3071.0);
    const uint64_t index = (t >> 34) & kMask1;
    const double r = static_cast<double>((t >> 3) & 0x7FFFFFFFu);
    const double a = std::fma(r, cache_.slope, 1.0);
    return a * cache_.exp[index] * DoubleOf((t << 11) & 0x7FF0000000000000u);
  }

 private:
  static uint64_t BitsOf(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof(b));
    return b;
  }
  static double DoubleOf(uint64_t b) {
    double x;
    std::memcpy(&x, &b, sizeof(x));
    return x;
  }
};

// Process-wide empty instances.
extern const FastMathClass FastMathInstance;
extern const FastMathDClass FastMathDInstance;

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_FAST_MATH_H_
