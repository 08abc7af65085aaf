// The products for the baseline instruction set (x86-64's SSE2; plain loops elsewhere), each
// 8-wide vector held as two halves.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "tensorflow/lite/kernels/packed_product.h"
#include "tensorflow/lite/kernels/softmax_rows.h"

namespace tflite {
namespace ops {
namespace builtin {
namespace baseline {
namespace {

#ifdef __SSE2__
// Eight float lanes held as two SSE registers: lo carries lanes 0 to 3 and hi lanes 4 to 7, so
// each operation below applies the same 128-bit intrinsic to both halves and matches the lane
// order of an 8-wide load.
struct F {
  __m128 lo, hi;
};
inline F FZero() { return {_mm_setzero_ps(), _mm_setzero_ps()}; }
inline F FLoad(const float* p) { return {_mm_loadu_ps(p), _mm_loadu_ps(p + 4)}; }
inline F FBroadcast(const float* p) {
  const __m128 v = _mm_set1_ps(*p);
  return {v, v};
}
// SSE2 has no fused multiply-add, so the product is rounded before it is added; sums can differ in
// the last bit from a fused path.
inline F FMulAdd(F w, F x, F acc) {
  return {_mm_add_ps(acc.lo, _mm_mul_ps(w.lo, x.lo)), _mm_add_ps(acc.hi, _mm_mul_ps(w.hi, x.hi))};
}
inline void FStore(float* p, F v) {
  _mm_storeu_ps(p, v.lo);
  _mm_storeu_ps(p + 4, v.hi);
}

inline F FSet(float v) {
  const __m128 s = _mm_set1_ps(v);
  return {s, s};
}
inline F FAdd(F a, F b) { return {_mm_add_ps(a.lo, b.lo), _mm_add_ps(a.hi, b.hi)}; }
inline F FSub(F a, F b) { return {_mm_sub_ps(a.lo, b.lo), _mm_sub_ps(a.hi, b.hi)}; }
inline F FMul(F a, F b) { return {_mm_mul_ps(a.lo, b.lo), _mm_mul_ps(a.hi, b.hi)}; }
inline F FDiv(F a, F b) { return {_mm_div_ps(a.lo, b.lo), _mm_div_ps(a.hi, b.hi)}; }
// The -0.0f mask has only the sign bit set, so andnot clears it: -3.0 gives 3.0, -0.0 gives 0.0,
// and NaN keeps its payload.
inline F FAbs(F x) {
  const __m128 bit = _mm_set1_ps(-0.0f);
  return {_mm_andnot_ps(bit, x.lo), _mm_andnot_ps(bit, x.hi)};
}
// Takes every bit of magnitude except the sign, then ors in the sign bit of sign alone.
inline __m128 CopySign(__m128 magnitude, __m128 sign) {
  const __m128 bit = _mm_set1_ps(-0.0f);
  return _mm_or_ps(_mm_andnot_ps(bit, magnitude), _mm_and_ps(bit, sign));
}
inline F FCopySign(F magnitude, F sign) {
  return {CopySign(magnitude.lo, sign.lo), CopySign(magnitude.hi, sign.hi)};
}
// The compare yields all-ones lanes where x < limit; and, andnot and or form the blend that SSE2
// lacks. A NaN in x compares false, so its lane takes b.
inline __m128 SelectBelow(__m128 a, __m128 b, __m128 x, __m128 limit) {
  const __m128 below = _mm_cmplt_ps(x, limit);
  return _mm_or_ps(_mm_and_ps(below, a), _mm_andnot_ps(below, b));
}
inline F FSelectBelow(F a, F b, F x, F limit) {
  return {SelectBelow(a.lo, b.lo, x.lo, limit.lo), SelectBelow(a.hi, b.hi, x.hi, limit.hi)};
}
inline F FMax(F a, F b) { return {_mm_max_ps(a.lo, b.lo), _mm_max_ps(a.hi, b.hi)}; }
inline F FMin(F a, F b) { return {_mm_min_ps(a.lo, b.lo), _mm_min_ps(a.hi, b.hi)}; }
// Rounds to nearest under the default rounding mode; |x| stays far below 2^31 here.
inline F FRound(F x) {
  // The conversion follows the current rounding mode, so ties go to even by default: 2.5 gives 2
  // and 3.5 gives 4.
  return {_mm_cvtepi32_ps(_mm_cvtps_epi32(x.lo)), _mm_cvtepi32_ps(_mm_cvtps_epi32(x.hi))};
}
// Writes n + 127 into the float exponent field with a zero mantissa; n = 3 gives exponent 130,
// which is 8.0f. This yields 2^n only while n + 127 stays within 1 to 254.
inline __m128 Pow2(__m128 n) {
  return _mm_castsi128_ps(
      _mm_slli_epi32(_mm_add_epi32(_mm_cvtps_epi32(n), _mm_set1_epi32(127)), 23));
}
inline F FPow2(F n) { return {Pow2(n.lo), Pow2(n.hi)}; }
// cmpnlt is true when x >= limit or either operand is NaN, so only lanes with x below limit become
// 0; NaN lanes keep value.
inline F FZeroBelow(F value, F x, F limit) {
  return {_mm_and_ps(value.lo, _mm_cmpnlt_ps(x.lo, limit.lo)),
          _mm_and_ps(value.hi, _mm_cmpnlt_ps(x.hi, limit.hi))};
}
// Adds hi onto lo, then the upper pair onto the lower pair, then lane 1 onto lane 0; this order
// can round differently from a left-to-right sum.
inline float FSum(F v) {
  __m128 s = _mm_add_ps(v.lo, v.hi);
  s = _mm_add_ps(s, _mm_movehl_ps(s, s));
  s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
  return _mm_cvtss_f32(s);
}

// Eight 32-bit sums as two halves; when used as weights or inputs, the same registers hold sixteen
// 16-bit lanes.
struct I {
  __m128i lo, hi;
};
using IInput = int16_t;
// Each 32-bit lane consumes two consecutive depth values per IMulAdd, matching the pairs that madd
// multiplies.
constexpr int kIntStep = 2;
inline I IZero() { return {_mm_setzero_si128(), _mm_setzero_si128()}; }
inline I ILoad(const int8_t* p) {
  // Each byte doubled into a 16-bit lane, then shifted down with its sign.
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Byte 0xFE unpacks to 0xFEFE, and shifting it right by 8 with its sign gives -2; the two
  // unpacks cover bytes 0 to 7 and 8 to 15.
  return {_mm_srai_epi16(_mm_unpacklo_epi8(v, v), 8), _mm_srai_epi16(_mm_unpackhi_epi8(v, v), 8)};
}
// The two inputs at p become one 32-bit pair copied into every lane, so each lane multiplies the
// same pair by its unit's two weights; memcpy reads them without an int32-typed access.
inline I IBroadcast(const int16_t* p) {
  int32_t pair;
  std::memcpy(&pair, p, sizeof(pair));
  const __m128i v = _mm_set1_epi32(pair);
  return {v, v};
}
// madd multiplies 16-bit pairs and adds each adjacent pair into one 32-bit lane; the add to acc
// wraps modulo 2^32.
inline I IMulAdd(I acc, I w, I x) {
  return {_mm_add_epi32(acc.lo, _mm_madd_epi16(w.lo, x.lo)),
          _mm_add_epi32(acc.hi, _mm_madd_epi16(w.hi, x.hi))};
}
inline void IStore(int32_t* p, I v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v.lo);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4), v.hi);
}
#else
// The portable vector is eight plain floats, and every operation loops over the lanes.
struct F {
  float v[8];
};
inline F FZero() { return F{}; }
inline F FLoad(const float* p) {
  F f;
  std::memcpy(f.v, p, sizeof(f.v));
  return f;
}
inline F FBroadcast(const float* p) {
  F f;
  std::fill(f.v, f.v + 8, *p);
  return f;
}
inline F FMulAdd(F w, F x, F acc) {
  for (int j = 0; j < 8; ++j) acc.v[j] += w.v[j] * x.v[j];
  return acc;
}
inline void FStore(float* p, F f) { std::memcpy(p, f.v, sizeof(f.v)); }
template <typename Op>
inline F Lanes(F a, F b, const Op& op) {
  for (int j = 0; j < 8; ++j) a.v[j] = op(a.v[j], b.v[j]);
  return a;
}
inline F FSet(float v) { return FBroadcast(&v); }
inline F FAdd(F a, F b) { return Lanes(a, b, [](float x, float y) { return x + y; }); }
inline F FSub(F a, F b) { return Lanes(a, b, [](float x, float y) { return x - y; }); }
inline F FMul(F a, F b) { return Lanes(a, b, [](float x, float y) { return x * y; }); }
inline F FDiv(F a, F b) { return Lanes(a, b, [](float x, float y) { return x / y; }); }
inline F FAbs(F x) { return Lanes(x, x, [](float v, float) { return std::fabs(v); }); }
inline F FCopySign(F magnitude, F sign) {
  return Lanes(magnitude, sign, [](float m, float s) { return std::copysign(m, s); });
}
inline F FSelectBelow(F a, F b, F x, F limit) {
  for (int j = 0; j < 8; ++j) a.v[j] = x.v[j] < limit.v[j] ? a.v[j] : b.v[j];
  return a;
}
inline F FMax(F a, F b) {
  return Lanes(a, b, [](float x, float y) { return x > y ? x : y; });
}
inline F FMin(F a, F b) {
  return Lanes(a, b, [](float x, float y) { return x < y ? x : y; });
}
// nearbyint uses the current rounding mode, by default to nearest with ties to even, like the SSE
// path.
inline F FRound(F x) { return Lanes(x, x, [](float v, float) { return std::nearbyint(v); }); }
// ldexp(1, n) is exactly 2^n; the cast truncates n toward zero.
inline F FPow2(F n) { return Lanes(n, n, [](float v, float) { return std::ldexp(1.0f, static_cast<int>(v)); }); }
// A NaN in x compares false here too, so its lane keeps value, as cmpnlt does on SSE2.
inline F FZeroBelow(F value, F x, F limit) {
  for (int j = 0; j < 8; ++j) value.v[j] = x.v[j] < limit.v[j] ? 0.0f : value.v[j];
  return value;
}
inline float FSum(F v) {
  float sum = 0;
  for (float x : v.v) sum += x;
  return sum;
}

// v keeps the eight sums as uint32 so additions wrap modulo 2^32 like the SIMD lanes; w holds the
// sixteen 16-bit lanes of loaded weights or broadcast inputs.
struct I {
  uint32_t v[8];
  int16_t w[16];
};
using IInput = int16_t;
constexpr int kIntStep = 2;
inline I IZero() { return I{}; }
inline I ILoad(const int8_t* p) {
  I i{};
  for (int j = 0; j < 16; ++j) i.w[j] = p[j];
  return i;
}
inline I IBroadcast(const int16_t* p) {
  I i{};
  // Lanes alternate p[0] and p[1], so each pair j sees the same two inputs.
  for (int j = 0; j < 16; ++j) i.w[j] = p[j % 2];
  return i;
}
// Lane j gains w[2j]*x[2j] + w[2j+1]*x[2j+1]; each product fits int32, and adding them as uint32
// avoids signed overflow when both reach 2^30.
inline I IMulAdd(I acc, I w, I x) {
  for (int j = 0; j < 8; ++j) {
    acc.v[j] += static_cast<uint32_t>(int32_t{w.w[2 * j]} * x.w[2 * j]) +
                static_cast<uint32_t>(int32_t{w.w[2 * j + 1]} * x.w[2 * j + 1]);
  }
  return acc;
}
inline void IStore(int32_t* p, I i) {
  // Converting each uint32 back gives the two's-complement value the wrapped SIMD sum would hold.
  for (int j = 0; j < 8; ++j) p[j] = static_cast<int32_t>(i.v[j]);
}
#endif

// Sixteen 128-bit registers: 2 rows x 2 panels of sums (two registers each), or 6 rows x 1.
constexpr int kEightPanelRows = 0;
constexpr int kFourPanelRows = 0;
// Two rows by two panels by two halves uses 8 registers for sums; six rows of one panel use 12.
constexpr int kTwoPanelRows = 2;
constexpr int kOnePanelRows = 6;
constexpr int kBlockRows = 6;
constexpr int kDepthSlice = 256;
constexpr int kBlockPanels = 1;

#include "tensorflow/lite/kernels/product_kernels.inc"
#include "tensorflow/lite/kernels/softmax_kernels.inc"

}  // namespace

// Instantiates the included product with these baseline vector types.
void FloatProduct(const float* panels, int units, int depth, const float* in, int batches,
                  float* out) {
  FloatProductImpl(panels, units, depth, in, batches, out);
}

void Int8Product(const int8_t* panels, int units, int pairs, const int16_t* in, int batches,
                 int32_t* acc) {
  Int8ProductImpl(panels, units, pairs, in, batches, acc);
}

void SoftmaxRow(float* row, int depth, float beta, bool log) {
  SoftmaxRowImpl(row, depth, beta, log);
}

// MapValues applies FTanh to the values a vector of 8 at a time.
void Tanh(float* values, int64_t count) {
  MapValues(values, count, [](F x) { return FTanh(x); });
}

void Logistic(float* values, int64_t count) {
  MapValues(values, count, [](F x) { return FLogistic(x); });
}

}  // namespace baseline
}  // namespace builtin
}  // namespace ops
}  // namespace tflite
