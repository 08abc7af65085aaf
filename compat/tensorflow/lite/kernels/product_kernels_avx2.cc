// The products for processors with AVX2 and FMA. Only this file is compiled with -mavx2 -mfma;
// packed_product.cc calls it only when base::ActiveInstructionSet() says the processor has them.

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "tensorflow/lite/kernels/packed_product.h"
#include "tensorflow/lite/kernels/softmax_rows.h"

namespace tflite {
namespace ops {
namespace builtin {
namespace avx2_fma {
namespace {

using F = __m256;
inline F FZero() { return _mm256_setzero_ps(); }
inline F FLoad(const float* p) { return _mm256_loadu_ps(p); }
inline F FBroadcast(const float* p) { return _mm256_broadcast_ss(p); }
inline F FMulAdd(F w, F x, F acc) { return _mm256_fmadd_ps(w, x, acc); }
inline void FStore(float* p, F v) { _mm256_storeu_ps(p, v); }

inline F FSet(float v) { return _mm256_set1_ps(v); }
inline F FAdd(F a, F b) { return _mm256_add_ps(a, b); }
inline F FSub(F a, F b) { return _mm256_sub_ps(a, b); }
inline F FMul(F a, F b) { return _mm256_mul_ps(a, b); }
inline F FDiv(F a, F b) { return _mm256_div_ps(a, b); }
inline F FAbs(F x) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x); }
inline F FCopySign(F magnitude, F sign) {
  const F bit = _mm256_set1_ps(-0.0f);
  return _mm256_or_ps(_mm256_andnot_ps(bit, magnitude), _mm256_and_ps(bit, sign));
}
inline F FSelectBelow(F a, F b, F x, F limit) {
  return _mm256_blendv_ps(b, a, _mm256_cmp_ps(x, limit, _CMP_LT_OQ));
}
inline F FMax(F a, F b) { return _mm256_max_ps(a, b); }
inline F FMin(F a, F b) { return _mm256_min_ps(a, b); }
inline F FRound(F x) { return _mm256_round_ps(x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
inline F FPow2(F n) {
  const __m256i bits = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
  return _mm256_castsi256_ps(bits);
}
inline F FZeroBelow(F value, F x, F limit) {
  return _mm256_and_ps(value, _mm256_cmp_ps(x, limit, _CMP_NLT_UQ));
}
inline float FSum(F v) {
  __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  s = _mm_add_ps(s, _mm_movehl_ps(s, s));
  s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
  return _mm_cvtss_f32(s);
}

using I = __m256i;
using IInput = int16_t;
constexpr int kIntStep = 2;
inline I IZero() { return _mm256_setzero_si256(); }
inline I ILoad(const int8_t* p) {
  return _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
inline I IBroadcast(const int16_t* p) {
  int32_t pair;
  std::memcpy(&pair, p, sizeof(pair));
  return _mm256_set1_epi32(pair);
}
inline I IMulAdd(I acc, I w, I x) { return _mm256_add_epi32(acc, _mm256_madd_epi16(w, x)); }
inline void IStore(int32_t* p, I v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// Sixteen 256-bit registers: 6 rows x 2 panels of sums, 2 weight vectors and a broadcast; or 8
// rows x 1 panel; or 2 rows x 4 panels, 1 row x 8 (more independent sums for one or two rows).
constexpr int kEightPanelRows = 1;
constexpr int kFourPanelRows = 2;
constexpr int kTwoPanelRows = 6;
constexpr int kOnePanelRows = 8;
constexpr int kBlockRows = 6;
constexpr int kDepthSlice = 256;
constexpr int kBlockPanels = 2;

#include "tensorflow/lite/kernels/product_kernels.inc"
#include "tensorflow/lite/kernels/softmax_kernels.inc"

// a + b saturated to int32.
inline __m256i SaturatingAdd(__m256i a, __m256i b) {
  const __m256i sum = _mm256_add_epi32(a, b);
  // Overflow: a and b have one sign and the sum the other.
  const __m256i overflow =
      _mm256_srai_epi32(_mm256_and_si256(_mm256_xor_si256(a, sum), _mm256_xor_si256(b, sum)), 31);
  const __m256i saturated =
      _mm256_xor_si256(_mm256_srai_epi32(a, 31), _mm256_set1_epi32(INT32_MAX));
  return _mm256_blendv_epi8(sum, saturated, overflow);
}

// For 4 64-bit lanes holding int32 x and m in their low halves and shifts s in [1, 62]:
// (x * m + 2^(s-1) - (x * m < 0)) >> s, arithmetic, saturated to int32 (in the low halves).
inline __m256i RoundingShift(__m256i x, __m256i m, __m256i s) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i product = _mm256_mul_epi32(x, m);
  const __m256i half = _mm256_sllv_epi64(_mm256_set1_epi64x(1),
                                         _mm256_sub_epi64(s, _mm256_set1_epi64x(1)));
  const __m256i negative = _mm256_cmpgt_epi64(zero, product);
  const __m256i value = _mm256_add_epi64(_mm256_add_epi64(product, half), negative);
  // An arithmetic shift from a logical one: the sign bits shifted in from the left.
  const __m256i sign = _mm256_cmpgt_epi64(zero, value);
  __m256i shifted =
      _mm256_or_si256(_mm256_srlv_epi64(value, s),
                      _mm256_sllv_epi64(sign, _mm256_sub_epi64(_mm256_set1_epi64x(64), s)));
  const __m256i high = _mm256_set1_epi64x(INT32_MAX);
  const __m256i low = _mm256_set1_epi64x(INT32_MIN);
  shifted = _mm256_blendv_epi8(shifted, high, _mm256_cmpgt_epi64(shifted, high));
  return _mm256_blendv_epi8(shifted, low, _mm256_cmpgt_epi64(low, shifted));
}

}  // namespace

void Requantize(const int32_t* acc, int count, const int32_t* bias, const int32_t* multipliers,
                const int32_t* shifts, int32_t zero_point, int32_t min, int32_t max,
                int32_t* out) {
  // Eight values at a time; the rest, and shifts outside [1, 62] (not seen in practice), on the
  // plain path.
  const auto plain = [&](int u, int n) {
    baseline::Requantize(acc + u, n, bias == nullptr ? nullptr : bias + u, multipliers + u,
                         shifts + u, zero_point, min, max, out + u);
  };
  const __m256i thirty_one = _mm256_set1_epi32(31);
  const __m256i one_shift = _mm256_set1_epi32(1);
  const __m256i sixty_two = _mm256_set1_epi32(62);
  const __m256i low_halves = _mm256_set1_epi64x(0xffffffff);
  int u = 0;
  for (; u + 8 <= count; u += 8) {
    const __m256i s = _mm256_sub_epi32(
        thirty_one, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(shifts + u)));
    const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi32(one_shift, s),
                                            _mm256_cmpgt_epi32(s, sixty_two));
    if (!_mm256_testz_si256(outside, outside)) {
      plain(u, 8);
      continue;
    }
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(acc + u));
    if (bias != nullptr) {
      x = SaturatingAdd(x, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bias + u)));
    }
    const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(multipliers + u));
    const __m256i even = RoundingShift(x, m, _mm256_and_si256(s, low_halves));
    const __m256i odd = RoundingShift(_mm256_srli_epi64(x, 32), _mm256_srli_epi64(m, 32),
                                      _mm256_srli_epi64(s, 32));
    __m256i y = _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xaa);
    y = SaturatingAdd(y, _mm256_set1_epi32(zero_point));
    y = _mm256_min_epi32(_mm256_max_epi32(y, _mm256_set1_epi32(min)), _mm256_set1_epi32(max));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + u), y);
  }
  if (u < count) plain(u, count - u);
}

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

void Tanh(float* values, int64_t count) {
  MapValues(values, count, [](F x) { return FTanh(x); });
}

void Logistic(float* values, int64_t count) {
  MapValues(values, count, [](F x) { return FLogistic(x); });
}

}  // namespace avx2_fma
}  // namespace builtin
}  // namespace ops
}  // namespace tflite
