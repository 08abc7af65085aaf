// Matrix products shared by FULLY_CONNECTED, BATCH_MATMUL and UNIDIRECTIONAL_SEQUENCE_LSTM, over
// weights packed by PackedWeights (packed_product.h). Weights are [units, depth]; inputs are
// row-major [batches, depth]; results are row-major [batches, units].
//
// Float products run on the packed float kernels. 8-bit and hybrid products multiply 16-bit
// input rows by the packed int8 weights in exact integer sums, then scale or requantise.

#ifndef TENSORFLOW_LITE_KERNELS_MATMUL_UTIL_H_
#define TENSORFLOW_LITE_KERNELS_MATMUL_UTIL_H_

#include <cstdint>
#include <vector>

#include "tensorflow/lite/kernels/packed_product.h"

namespace tflite {
namespace ops {
namespace builtin {

// Per-kernel scratch of the 8-bit and hybrid products, reused across calls.
struct ProductContext {
  std::vector<int16_t> rows;
  std::vector<int32_t> row_sums;
  std::vector<float> row_scales;
  std::vector<int32_t> accumulators;
};

// Fixed-point requantisation per unit: value * multiplier * 2^(shift - 31), then the output zero
// point is added and the result clamped to [output_min, output_max].
struct Requantization {
  const int32_t* bias;  // per unit, or null
  const int32_t* multipliers;
  const int32_t* shifts;
  int32_t output_zero_point;
  int32_t output_min;
  int32_t output_max;
};

// out[b, u] += sum_k in[b, k] * w[u, k] for float weights.
inline void AccumulateFloatProduct(const PackedWeights& weights, const float* in, int batches,
                                   float* out) {
  PackedFloatProduct(weights, in, batches, out);
}

// The hybrid product over 8-bit weights (zero point `weight_zero_points[u]` and scale
// `weight_scales[u]` per unit, in the packed signed domain): each input row is quantised
// symmetrically to [-127, 127], multiplied in integers and scaled back. out[b, u] += result; a
// row holding an infinity or NaN makes its outputs NaN.
void HybridProduct(ProductContext* context, const PackedWeights& weights,
                   const float* weight_scales, const int32_t* weight_zero_points, const float* in,
                   int batches, float* out);

// The requantised 8-bit product: acc[b, u] = sum_k (in[b, k] - input_zero) * (w[u, k] -
// weight_zero_points[u]) (zero points in the packed signed domain), plus the bias, requantised
// by `r`. Input and output are both uint8 or both int8.
void QuantizedProduct(ProductContext* context, const PackedWeights& weights,
                      const int32_t* weight_zero_points, const uint8_t* in, int32_t input_zero,
                      int batches, const Requantization& r, uint8_t* out);
void QuantizedProduct(ProductContext* context, const PackedWeights& weights,
                      const int32_t* weight_zero_points, const int8_t* in, int32_t input_zero,
                      int batches, const Requantization& r, int8_t* out);

// The zero point of 8-bit weights of type uint8 (`is_signed` false) or int8 once packed.
inline int32_t PackedZeroPoint(int32_t zero_point, bool is_signed) {
  return is_signed ? zero_point : zero_point - 128;
}

}  // namespace builtin
}  // namespace ops
}  // namespace tflite

#endif  // TENSORFLOW_LITE_KERNELS_MATMUL_UTIL_H_
