// Matrix products shared by FULLY_CONNECTED, BATCH_MATMUL and UNIDIRECTIONAL_SEQUENCE_LSTM.
// Weights are row-major [units, depth]; inputs are row-major [batches, depth]. Float products run
// on Eigen over unaligned maps (constants in a model are only 4-byte aligned).

#ifndef TENSORFLOW_LITE_KERNELS_MATMUL_UTIL_H_
#define TENSORFLOW_LITE_KERNELS_MATMUL_UTIL_H_

#include <cstdint>
#include <vector>

#include "tensorflow/lite/kernels/gemmlowp_product.h"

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

// Per-kernel state of the 8-bit products: gemmlowp's context, made on first use, and scratch.
class ProductContext {
 public:
  ProductContext() = default;
  ProductContext(const ProductContext&) = delete;
  ProductContext& operator=(const ProductContext&) = delete;
  ~ProductContext();

  // Null when the processor lacks what gemmlowp's kernels need; the products then run plain loops.
  GemmlowpState* gemmlowp();

  std::vector<int32_t> accumulators;
  std::vector<int32_t> zero_points;
  std::vector<float> row_scales;
  std::vector<uint8_t> rows;
  std::vector<int16_t> row;

 private:
  GemmlowpState* gemmlowp_ = nullptr;
};

// Copies 8-bit values into uint8 (int8 is shifted by 128, which flips its sign bit); with
// `transpose`, `in` is read as [rows, cols] and its transpose [cols, rows] is written.
template <typename T>
void ToUint8(const T* in, int rows, int cols, bool transpose, uint8_t* out) {
  const uint8_t flip = static_cast<T>(-1) < 0 ? 0x80 : 0;
  const int64_t count = static_cast<int64_t>(rows) * cols;
  if (!transpose) {
    for (int64_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(in[i]) ^ flip;
    return;
  }
  for (int r = 0; r < rows; ++r) {
    const T* row = in + static_cast<int64_t>(r) * cols;
    for (int c = 0; c < cols; ++c) {
      out[static_cast<int64_t>(c) * rows + r] = static_cast<uint8_t>(row[c]) ^ flip;
    }
  }
}

// The zero point of 8-bit data of type `type` once moved into uint8 by ToUint8.
inline int32_t Uint8ZeroPoint(int32_t zero_point, bool is_signed) {
  return is_signed ? zero_point + 128 : zero_point;
}

// The requantised 8-bit product (see Uint8Operands and Requantization), written as uint8 or int8.
void QuantizedProduct(ProductContext* context, const Uint8Operands& p, const Requantization& r,
                      uint8_t* out);
void QuantizedProduct(ProductContext* context, const Uint8Operands& p, const Requantization& r,
                      int8_t* out);

// The hybrid product over weights already moved into uint8 by ToUint8 (zero points in the int8
// domain): each input row is quantised symmetrically to int8, multiplied in integers and scaled
// back. out[b, u] += result.
void HybridProduct(ProductContext* context, const uint8_t* weights, const float* weight_scales,
                   const int32_t* weight_zero_points, int units, int depth, const float* in,
                   int batches, float* out);

}  // namespace builtin
}  // namespace ops
}  // namespace tflite

#endif  // TENSORFLOW_LITE_KERNELS_MATMUL_UTIL_H_
