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
constexpr int kBlockPanels = 2;

#include "tensorflow/lite/kernels/product_kernels.inc"
#include "tensorflow/lite/kernels/softmax_kernels.inc"

}  // namespace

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

}  // namespace avx2_fma
}  // namespace builtin
}  // namespace ops
}  // namespace tflite
