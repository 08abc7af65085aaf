#include "nlp/lumo/components/common/mobile/dense_layer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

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
      for (int k0 = 0; k0 < n_out; k0 += kPortableBlock) {
        const int count = std::min(kPortableBlock, n_out - k0);
        LoadWeightBlock<kHalf>(weights.elements, row + k0, count, block);
        float* out = y + k0;
        for (int k = 0; k < count; ++k) out[k] += xj * block[k];
      }
    }
  }
}

#if defined(__x86_64__)
#define NVO_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl")))

// Four registers of 16 outputs: 64 outputs per pass over the weights.
constexpr int kVectors = 4;
constexpr int kAvx512Columns = 16 * kVectors;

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
    return _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_cvtepu16_epi32(halves), 16));
  }
  return _mm512_maskz_loadu_ps(mask, static_cast<const float*>(elements) + start);
}

// Outputs [k0, k0 + 64) of kRows inputs. Each input's accumulators see the terms in input
// order, so batching inputs changes nothing in the sums.
template <bool kHalf, bool kRectified, int kRows>
NVO_AVX512 void Avx512Tile(const Matrix& weights, const float* bias, const float* inputs,
                           int k0, float* outputs) {
  const int n_in = weights.rows;
  const int n_out = weights.cols;
  __mmask16 masks[kVectors];
  __m512 acc[kRows][kVectors];
  for (int q = 0; q < kVectors; ++q) {
    masks[q] = ColumnMask(n_out - k0 - 16 * q);
    const __m512 b = _mm512_maskz_loadu_ps(masks[q], bias + k0 + 16 * q);
    for (int r = 0; r < kRows; ++r) acc[r][q] = b;
  }
  for (int j = 0; j < n_in; ++j) {
    const int64_t row = static_cast<int64_t>(j) * n_out + k0;
    __m512 w[kVectors];
    for (int q = 0; q < kVectors; ++q) {
      w[q] = LoadWeights<kHalf>(weights.elements, row + 16 * q, masks[q]);
    }
    for (int r = 0; r < kRows; ++r) {
      const float xj = inputs[static_cast<int64_t>(r) * n_in + j];
      const __m512 x = _mm512_set1_ps(xj);
      if (kRectified) {
        // A masked add leaves the accumulator untouched, exactly as skipping the term does.
        const __mmask16 take = xj > 0 ? 0xFFFF : 0;
        for (int q = 0; q < kVectors; ++q) {
          acc[r][q] = _mm512_mask_add_ps(acc[r][q], take, acc[r][q], _mm512_mul_ps(x, w[q]));
        }
      } else {
        for (int q = 0; q < kVectors; ++q) {
          acc[r][q] = _mm512_add_ps(acc[r][q], _mm512_mul_ps(x, w[q]));
        }
      }
    }
  }
  for (int r = 0; r < kRows; ++r) {
    for (int q = 0; q < kVectors; ++q) {
      _mm512_mask_storeu_ps(outputs + static_cast<int64_t>(r) * n_out + k0 + 16 * q, masks[q],
                            acc[r][q]);
    }
  }
}

template <bool kHalf, bool kRectified, int kRows>
NVO_AVX512 void Avx512Rows(const Matrix& weights, const float* bias, const float* inputs,
                           float* outputs) {
  for (int k0 = 0; k0 < weights.cols; k0 += kAvx512Columns) {
    Avx512Tile<kHalf, kRectified, kRows>(weights, bias, inputs, k0, outputs);
  }
}

template <bool kHalf, bool kRectified>
NVO_AVX512 void Avx512Layer(const Matrix& weights, const float* bias, const float* inputs,
                            int num_inputs, float* outputs) {
  constexpr int kRows = 4;
  const int64_t n_in = weights.rows;
  const int64_t n_out = weights.cols;
  int i = 0;
  for (; i + kRows <= num_inputs; i += kRows) {
    Avx512Rows<kHalf, kRectified, kRows>(weights, bias, inputs + i * n_in, outputs + i * n_out);
  }
  for (; i < num_inputs; ++i) {
    Avx512Rows<kHalf, kRectified, 1>(weights, bias, inputs + i * n_in, outputs + i * n_out);
  }
}

void Avx512Dispatch(const Matrix& weights, const float* bias, const float* inputs,
                    int num_inputs, bool rectified_inputs, float* outputs) {
  const bool half = weights.quant_type == QuantizationType::FLOAT16;
  if (half) {
    if (rectified_inputs) {
      Avx512Layer<true, true>(weights, bias, inputs, num_inputs, outputs);
    } else {
      Avx512Layer<true, false>(weights, bias, inputs, num_inputs, outputs);
    }
  } else if (rectified_inputs) {
    Avx512Layer<false, true>(weights, bias, inputs, num_inputs, outputs);
  } else {
    Avx512Layer<false, false>(weights, bias, inputs, num_inputs, outputs);
  }
}
#undef NVO_AVX512
#endif  // defined(__x86_64__)

}  // namespace

bool DenseKernelSupported(DenseKernel kernel) {
  switch (kernel) {
    case DenseKernel::kPortable:
      return true;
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
  static const DenseKernel best = DenseKernelSupported(DenseKernel::kAvx512)
                                      ? DenseKernel::kAvx512
                                      : DenseKernel::kPortable;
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
#endif
  if (weights.quant_type == QuantizationType::FLOAT16) {
    PortableLayer<true>(weights, bias, inputs, num_inputs, rectified_inputs, outputs);
  } else {
    PortableLayer<false>(weights, bias, inputs, num_inputs, rectified_inputs, outputs);
  }
}

}  // namespace mobile
}  // namespace nlp_lumo
