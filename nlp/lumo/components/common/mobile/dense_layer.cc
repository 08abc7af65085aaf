#include "nlp/lumo/components/common/mobile/dense_layer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace nlp_lumo {
namespace mobile {
namespace {

using Matrix = EmbeddingNetworkParams::Matrix;

// Weights are converted this many at a time into a float block, then added.
constexpr int kPortableBlock = 64;

// block[0..count) = row values [start, start + count) as floats.
template <bool kHalf>
void LoadWeightBlock(const void* elements, int64_t start, int count, float* block) {
  if (kHalf) {
    uint16_t halves[kPortableBlock];
    std::memcpy(halves, static_cast<const uint16_t*>(elements) + start, count * sizeof(uint16_t));
    for (int k = 0; k < count; ++k) block[k] = Float16To32(halves[k]);
  } else {
    std::memcpy(block, static_cast<const float*>(elements) + start, count * sizeof(float));
  }
}

template <bool kHalf>
void PortableLayer(const Matrix& weights, const float* bias, const float* inputs, int num_inputs,
                   bool rectified_inputs, float* outputs) {
  const int n_in = weights.rows;
  const int n_out = weights.cols;
  float block[kPortableBlock];
  for (int i = 0; i < num_inputs; ++i) {
    const float* x = inputs + static_cast<int64_t>(i) * n_in;
    float* y = outputs + static_cast<int64_t>(i) * n_out;
    std::copy(bias, bias + n_out, y);
    for (int j = 0; j < n_in; ++j) {
      const float xj = x[j];
      if (rectified_inputs && !(xj > 0)) continue;
      const int64_t row = static_cast<int64_t>(j) * n_out;
      int k0 = 0;
      // Whole blocks with a loop of fixed length, which the compiler vectorises.
      for (; k0 + kPortableBlock <= n_out; k0 += kPortableBlock) {
        LoadWeightBlock<kHalf>(weights.elements, row + k0, kPortableBlock, block);
        float* out = y + k0;
        for (int k = 0; k < kPortableBlock; ++k) out[k] += xj * block[k];
      }
      if (k0 < n_out) {
        const int count = n_out - k0;
        LoadWeightBlock<kHalf>(weights.elements, row + k0, count, block);
        float* out = y + k0;
        for (int k = 0; k < count; ++k) out[k] += xj * block[k];
      }
    }
  }
}

#if defined(__x86_64__)
#define NVO_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl")))

NVO_AVX512 inline __mmask16 ColumnMask(int remaining) {
  if (remaining >= 16) return 0xFFFF;
  if (remaining <= 0) return 0;
  return static_cast<__mmask16>((1u << remaining) - 1);
}

template <bool kHalf>
NVO_AVX512 inline __m512 LoadWeights(const void* elements, int64_t start, __mmask16 mask) {
  if (kHalf) {
    const __m256i halves =
        _mm256_maskz_loadu_epi16(mask, static_cast<const uint16_t*>(elements) + start);
    // The zero-masking forms: the plain ones start from an undefined register, which GCC warns
    // about.
    const __m512i wide = _mm512_maskz_cvtepu16_epi32(mask, halves);
    return _mm512_castsi512_ps(_mm512_maskz_slli_epi32(mask, wide, 16));
  }
  return _mm512_maskz_loadu_ps(mask, static_cast<const float*>(elements) + start);
}

// Outputs [k0, k0 + 16 * kVectors) of kRows inputs, over the weight rows `rows` (all rows when
// null, else `num_rows` of them, in increasing order). Each input's accumulators see the terms
// in row order, so batching inputs changes nothing in the sums.
template <bool kHalf, int kRows, int kVectors>
NVO_AVX512 void Avx512Tile(const Matrix& weights, const float* bias, const float* inputs,
                           const int* rows, int num_rows, int k0, float* outputs) {
  const int n_in = weights.rows;
  const int n_out = weights.cols;
  // The loops over kRows and kVectors are unrolled in full so that the accumulators and the
  // weights stay in registers; left to itself the compiler keeps them in memory, which costs
  // a store and a load per add.
  __mmask16 masks[kVectors];
  __m512 acc[kRows][kVectors];
#pragma GCC unroll 16
  for (int q = 0; q < kVectors; ++q) {
    masks[q] = ColumnMask(n_out - k0 - 16 * q);
    const __m512 b = _mm512_maskz_loadu_ps(masks[q], bias + k0 + 16 * q);
#pragma GCC unroll 16
    for (int r = 0; r < kRows; ++r) acc[r][q] = b;
  }
  for (int t = 0; t < num_rows; ++t) {
    const int j = rows == nullptr ? t : rows[t];
    const int64_t row = static_cast<int64_t>(j) * n_out + k0;
    __m512 w[kVectors];
#pragma GCC unroll 16
    for (int q = 0; q < kVectors; ++q) {
      w[q] = LoadWeights<kHalf>(weights.elements, row + 16 * q, masks[q]);
    }
#pragma GCC unroll 16
    for (int r = 0; r < kRows; ++r) {
      const __m512 x = _mm512_set1_ps(inputs[static_cast<int64_t>(r) * n_in + j]);
#pragma GCC unroll 16
      for (int q = 0; q < kVectors; ++q) {
        acc[r][q] = _mm512_add_ps(acc[r][q], _mm512_mul_ps(x, w[q]));
      }
    }
  }
#pragma GCC unroll 16
  for (int r = 0; r < kRows; ++r) {
#pragma GCC unroll 16
    for (int q = 0; q < kVectors; ++q) {
      _mm512_mask_storeu_ps(outputs + static_cast<int64_t>(r) * n_out + k0 + 16 * q, masks[q],
                            acc[r][q]);
    }
  }
}

template <bool kHalf, int kRows, int kVectors>
NVO_AVX512 void Avx512Rows(const Matrix& weights, const float* bias, const float* inputs,
                           const int* rows, int num_rows, float* outputs) {
  for (int k0 = 0; k0 < weights.cols; k0 += 16 * kVectors) {
    Avx512Tile<kHalf, kRows, kVectors>(weights, bias, inputs, rows, num_rows, k0, outputs);
  }
}

// Without the rectifier every row counts: four inputs share each weight load.
template <bool kHalf>
NVO_AVX512 void Avx512PlainLayer(const Matrix& weights, const float* bias, const float* inputs,
                                 int num_inputs, float* outputs) {
  constexpr int kRows = 4;
  const int64_t n_in = weights.rows;
  const int64_t n_out = weights.cols;
  const bool narrow = n_out <= 16;
  int i = 0;
  for (; i + kRows <= num_inputs; i += kRows) {
    if (narrow) {
      Avx512Rows<kHalf, kRows, 1>(weights, bias, inputs + i * n_in, nullptr, weights.rows,
                                  outputs + i * n_out);
    } else {
      Avx512Rows<kHalf, kRows, 4>(weights, bias, inputs + i * n_in, nullptr, weights.rows,
                                  outputs + i * n_out);
    }
  }
  // The last one to three inputs go together too, with as many outputs per pass as keeps about
  // a dozen independent sums in flight: one input over four vectors would wait on each add.
  const int left = num_inputs - i;
  const float* x = inputs + i * n_in;
  float* y = outputs + i * n_out;
  if (left == 0) return;
  if (narrow) {
    if (left == 1) Avx512Rows<kHalf, 1, 1>(weights, bias, x, nullptr, weights.rows, y);
    if (left == 2) Avx512Rows<kHalf, 2, 1>(weights, bias, x, nullptr, weights.rows, y);
    if (left == 3) Avx512Rows<kHalf, 3, 1>(weights, bias, x, nullptr, weights.rows, y);
  } else if (n_out <= 64) {
    if (left == 1) Avx512Rows<kHalf, 1, 4>(weights, bias, x, nullptr, weights.rows, y);
    if (left == 2) Avx512Rows<kHalf, 2, 4>(weights, bias, x, nullptr, weights.rows, y);
    if (left == 3) Avx512Rows<kHalf, 3, 4>(weights, bias, x, nullptr, weights.rows, y);
  } else {
    if (left == 1) Avx512Rows<kHalf, 1, 16>(weights, bias, x, nullptr, weights.rows, y);
    if (left == 2) Avx512Rows<kHalf, 2, 8>(weights, bias, x, nullptr, weights.rows, y);
    if (left == 3) Avx512Rows<kHalf, 3, 4>(weights, bias, x, nullptr, weights.rows, y);
  }
}

// Writes the indices j of x[0..n) with x[j] > 0 (NaN not) in increasing order to `indices`,
// which has room for n + 16 values; returns their count. Sixteen inputs are compared at once,
// which spares the branch per input that positive and negative values in no order would
// mispredict.
NVO_AVX512 int PositiveIndices(const float* x, int n, int* indices) {
  const __m512 zero = _mm512_setzero_ps();
  const __m512i step = _mm512_set1_epi32(16);
  __m512i index = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  int count = 0;
  for (int j = 0; j < n; j += 16) {
    const __mmask16 valid = ColumnMask(n - j);
    const __m512 values = _mm512_maskz_loadu_ps(valid, x + j);
    // Ordered and quiet: NaN compares false and raises nothing, as x > 0 does.
    const __mmask16 positive = _mm512_mask_cmp_ps_mask(valid, values, zero, _CMP_GT_OQ);
    // The register form of the compression: storing compressed to memory is slow on some
    // processors.
    _mm512_storeu_si512(indices + count, _mm512_maskz_compress_epi32(positive, index));
    count += __builtin_popcount(positive);
    index = _mm512_add_epi32(index, step);
  }
  return count;
}

// With the rectifier each input visits only the rows of its positive inputs, which is exactly
// what skipping the others means, and typically about half the work.
template <bool kHalf>
NVO_AVX512 void Avx512RectifiedLayer(const Matrix& weights, const float* bias,
                                     const float* inputs, int num_inputs, float* outputs) {
  const int64_t n_in = weights.rows;
  const int64_t n_out = weights.cols;
  // Room for a whole vector of indices past the last input.
  std::vector<int> rows(n_in + 16);
  for (int i = 0; i < num_inputs; ++i) {
    const float* x = inputs + i * n_in;
    const int num_rows = PositiveIndices(x, static_cast<int>(n_in), rows.data());
    float* y = outputs + i * n_out;
    if (n_out <= 16) {
      Avx512Rows<kHalf, 1, 1>(weights, bias, x, rows.data(), num_rows, y);
    } else if (n_out <= 64) {
      Avx512Rows<kHalf, 1, 4>(weights, bias, x, rows.data(), num_rows, y);
    } else {
      Avx512Rows<kHalf, 1, 16>(weights, bias, x, rows.data(), num_rows, y);
    }
  }
}

void Avx512Dispatch(const Matrix& weights, const float* bias, const float* inputs,
                    int num_inputs, bool rectified_inputs, float* outputs) {
  const bool half = weights.quant_type == QuantizationType::FLOAT16;
  if (rectified_inputs) {
    if (half) {
      Avx512RectifiedLayer<true>(weights, bias, inputs, num_inputs, outputs);
    } else {
      Avx512RectifiedLayer<false>(weights, bias, inputs, num_inputs, outputs);
    }
  } else if (half) {
    Avx512PlainLayer<true>(weights, bias, inputs, num_inputs, outputs);
  } else {
    Avx512PlainLayer<false>(weights, bias, inputs, num_inputs, outputs);
  }
}
#undef NVO_AVX512

#define NVO_AVX2 __attribute__((target("avx2")))

// The AVX2 kernel: the AVX-512 one's loop shape over 8 outputs per register. Columns past the
// last whole register go through a zero-padded copy, as AVX2 has no masked half-float load.
template <bool kHalf>
NVO_AVX2 inline __m256 LoadWeights8(const void* elements, int64_t start, int count) {
  if (count >= 8) {
    if (kHalf) {
      const __m128i halves = _mm_loadu_si128(reinterpret_cast<const __m128i*>(
          static_cast<const uint16_t*>(elements) + start));
      return _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(halves), 16));
    }
    return _mm256_loadu_ps(static_cast<const float*>(elements) + start);
  }
  float block[8] = {};
  if (count > 0) LoadWeightBlock<kHalf>(elements, start, count, block);
  return _mm256_loadu_ps(block);
}

NVO_AVX2 inline __m256 LoadFloats8(const float* values, int count) {
  if (count >= 8) return _mm256_loadu_ps(values);
  float block[8] = {};
  if (count > 0) std::copy(values, values + count, block);
  return _mm256_loadu_ps(block);
}

NVO_AVX2 inline void StoreFloats8(__m256 values, int count, float* out) {
  if (count >= 8) {
    _mm256_storeu_ps(out, values);
    return;
  }
  float block[8];
  _mm256_storeu_ps(block, values);
  if (count > 0) std::copy(block, block + count, out);
}

// Outputs [k0, k0 + 8 * kVectors) of kRows inputs, over the weight rows `rows` (all when null,
// else `num_rows` of them in increasing order); each sum in row order, as everywhere.
template <bool kHalf, int kRows, int kVectors>
NVO_AVX2 void Avx2Tile(const Matrix& weights, const float* bias, const float* inputs,
                       const int* rows, int num_rows, int k0, float* outputs) {
  const int n_in = weights.rows;
  const int n_out = weights.cols;
  int counts[kVectors];
  __m256 acc[kRows][kVectors];
#pragma GCC unroll 16
  for (int q = 0; q < kVectors; ++q) {
    counts[q] = std::min(8, n_out - k0 - 8 * q);
    const __m256 b = LoadFloats8(bias + k0 + 8 * q, counts[q]);
#pragma GCC unroll 16
    for (int r = 0; r < kRows; ++r) acc[r][q] = b;
  }
  for (int t = 0; t < num_rows; ++t) {
    const int j = rows == nullptr ? t : rows[t];
    const int64_t row = static_cast<int64_t>(j) * n_out + k0;
    __m256 w[kVectors];
#pragma GCC unroll 16
    for (int q = 0; q < kVectors; ++q) {
      w[q] = LoadWeights8<kHalf>(weights.elements, row + 8 * q, counts[q]);
    }
#pragma GCC unroll 16
    for (int r = 0; r < kRows; ++r) {
      const __m256 x = _mm256_set1_ps(inputs[static_cast<int64_t>(r) * n_in + j]);
#pragma GCC unroll 16
      for (int q = 0; q < kVectors; ++q) {
        acc[r][q] = _mm256_add_ps(acc[r][q], _mm256_mul_ps(x, w[q]));
      }
    }
  }
#pragma GCC unroll 16
  for (int r = 0; r < kRows; ++r) {
#pragma GCC unroll 16
    for (int q = 0; q < kVectors; ++q) {
      StoreFloats8(acc[r][q], counts[q], outputs + static_cast<int64_t>(r) * n_out + k0 + 8 * q);
    }
  }
}

template <bool kHalf, int kRows, int kVectors>
NVO_AVX2 void Avx2Rows(const Matrix& weights, const float* bias, const float* inputs,
                       const int* rows, int num_rows, float* outputs) {
  for (int k0 = 0; k0 < weights.cols; k0 += 8 * kVectors) {
    Avx2Tile<kHalf, kRows, kVectors>(weights, bias, inputs, rows, num_rows, k0, outputs);
  }
}

template <bool kHalf>
NVO_AVX2 void Avx2PlainLayer(const Matrix& weights, const float* bias, const float* inputs,
                             int num_inputs, float* outputs) {
  const int64_t n_in = weights.rows;
  const int64_t n_out = weights.cols;
  int i = 0;
  for (; i + 4 <= num_inputs; i += 4) {
    Avx2Rows<kHalf, 4, 2>(weights, bias, inputs + i * n_in, nullptr, weights.rows,
                          outputs + i * n_out);
  }
  const int left = num_inputs - i;
  const float* x = inputs + i * n_in;
  float* y = outputs + i * n_out;
  if (left == 1) Avx2Rows<kHalf, 1, 8>(weights, bias, x, nullptr, weights.rows, y);
  if (left == 2) Avx2Rows<kHalf, 2, 4>(weights, bias, x, nullptr, weights.rows, y);
  if (left == 3) Avx2Rows<kHalf, 3, 2>(weights, bias, x, nullptr, weights.rows, y);
}

template <bool kHalf>
NVO_AVX2 void Avx2RectifiedLayer(const Matrix& weights, const float* bias, const float* inputs,
                                 int num_inputs, float* outputs) {
  const int64_t n_in = weights.rows;
  const int64_t n_out = weights.cols;
  std::vector<int> rows(n_in);
  for (int i = 0; i < num_inputs; ++i) {
    const float* x = inputs + i * n_in;
    int num_rows = 0;
    for (int j = 0; j < n_in; ++j) {
      rows[num_rows] = j;
      num_rows += x[j] > 0 ? 1 : 0;
    }
    Avx2Rows<kHalf, 1, 8>(weights, bias, x, rows.data(), num_rows, outputs + i * n_out);
  }
}

void Avx2Dispatch(const Matrix& weights, const float* bias, const float* inputs, int num_inputs,
                  bool rectified_inputs, float* outputs) {
  const bool half = weights.quant_type == QuantizationType::FLOAT16;
  if (rectified_inputs) {
    if (half) {
      Avx2RectifiedLayer<true>(weights, bias, inputs, num_inputs, outputs);
    } else {
      Avx2RectifiedLayer<false>(weights, bias, inputs, num_inputs, outputs);
    }
  } else if (half) {
    Avx2PlainLayer<true>(weights, bias, inputs, num_inputs, outputs);
  } else {
    Avx2PlainLayer<false>(weights, bias, inputs, num_inputs, outputs);
  }
}
#undef NVO_AVX2
#endif  // defined(__x86_64__)

}  // namespace

bool DenseKernelSupported(DenseKernel kernel) {
  switch (kernel) {
    case DenseKernel::kPortable:
      return true;
    case DenseKernel::kAvx2:
#if defined(__x86_64__)
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
    case DenseKernel::kAvx512:
#if defined(__x86_64__)
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vl");
#else
      return false;
#endif
  }
  return false;
}

DenseKernel BestDenseKernel() {
  static const DenseKernel best = [] {
    if (DenseKernelSupported(DenseKernel::kAvx512)) return DenseKernel::kAvx512;
    if (DenseKernelSupported(DenseKernel::kAvx2)) return DenseKernel::kAvx2;
    return DenseKernel::kPortable;
  }();
  return best;
}

void DenseLayer(const Matrix& weights, const float* bias, const float* inputs, int num_inputs,
                bool rectified_inputs, float* outputs, DenseKernel kernel) {
  if (num_inputs <= 0 || weights.cols <= 0) return;
#if defined(__x86_64__)
  if (kernel == DenseKernel::kAvx512) {
    Avx512Dispatch(weights, bias, inputs, num_inputs, rectified_inputs, outputs);
    return;
  }
  if (kernel == DenseKernel::kAvx2) {
    Avx2Dispatch(weights, bias, inputs, num_inputs, rectified_inputs, outputs);
    return;
  }
#endif
  if (weights.quant_type == QuantizationType::FLOAT16) {
    PortableLayer<true>(weights, bias, inputs, num_inputs, rectified_inputs, outputs);
  } else {
    PortableLayer<false>(weights, bias, inputs, num_inputs, rectified_inputs, outputs);
  }
}

}  // namespace mobile
}  // namespace nlp_lumo
