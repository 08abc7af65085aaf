// Matrix products shared by FULLY_CONNECTED, BATCH_MATMUL and UNIDIRECTIONAL_SEQUENCE_LSTM.
// Weights are row-major [units, depth]; inputs are row-major [batches, depth]. Float products run
// on Eigen over unaligned maps (constants in a model are only 4-byte aligned).

#ifndef TENSORFLOW_LITE_KERNELS_MATMUL_UTIL_H_
#define TENSORFLOW_LITE_KERNELS_MATMUL_UTIL_H_

#include <cstdint>
#include <vector>

namespace tflite {
namespace ops {
namespace builtin {

// out[b, u] += sum_k in[b, k] * weights[u, k].
void AccumulateFloatProduct(const float* weights, int units, int depth, const float* in,
                            int batches, float* out);

// The hybrid product: each input row is quantised symmetrically to int8, multiplied in integers
// with int8 weights (zero point `weight_zero_points[u]` and scale `weight_scales[u]` per row)
// and scaled back. out[b, u] += result.
void AccumulateHybridProduct(const int8_t* weights, const float* weight_scales,
                             const int32_t* weight_zero_points, int units, int depth,
                             const float* in, int batches, float* out,
                             std::vector<int8_t>* scratch);

// acc[b, u] = sum_k (in[b, k] - in_zero) * (weights[u, k] - weight_zero[u]) for 8-bit inputs
// and weights of either signedness.
template <typename In, typename W>
void IntegerProduct(const In* in, int32_t in_zero, const W* weights, const int32_t* weight_zero,
                    int units, int depth, int batches, int32_t* acc) {
  std::vector<int16_t> row(depth);
  for (int b = 0; b < batches; ++b) {
    const In* x = in + static_cast<int64_t>(b) * depth;
    for (int k = 0; k < depth; ++k) row[k] = static_cast<int16_t>(x[k] - in_zero);
    for (int u = 0; u < units; ++u) {
      const W* w = weights + static_cast<int64_t>(u) * depth;
      const int32_t wz = weight_zero[u];
      int32_t sum = 0;
      int32_t row_sum = 0;
      for (int k = 0; k < depth; ++k) {
        sum += static_cast<int32_t>(row[k]) * static_cast<int32_t>(w[k]);
        row_sum += row[k];
      }
      acc[static_cast<int64_t>(b) * units + u] = sum - wz * row_sum;
    }
  }
}

}  // namespace builtin
}  // namespace ops
}  // namespace tflite

#endif  // TENSORFLOW_LITE_KERNELS_MATMUL_UTIL_H_
