#include "tensorflow/lite/kernels/matmul_util.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tensorflow/lite/kernels/kernel_util.h"

namespace tflite {
namespace ops {
namespace builtin {
namespace {

// Rows of (in - input_zero) as int16, padded to the packed pair depth, with each row's sum.
template <typename In>
void InputRows(ProductContext* context, const PackedWeights& weights, const In* in,
               int32_t input_zero, int batches) {
  const int depth = weights.depth();
  const int stride = weights.pair_depth();
  context->rows.assign(static_cast<size_t>(batches) * stride, 0);
  context->row_sums.resize(batches);
  for (int b = 0; b < batches; ++b) {
    const In* x = in + static_cast<int64_t>(b) * depth;
    int16_t* row = context->rows.data() + static_cast<int64_t>(b) * stride;
    uint32_t sum = 0;
    for (int k = 0; k < depth; ++k) {
      row[k] = static_cast<int16_t>(int32_t{x[k]} - input_zero);
      sum += static_cast<uint32_t>(row[k]);
    }
    context->row_sums[b] = static_cast<int32_t>(sum);
  }
}

// acc[b, u] = dot - weight_zero[u] * row_sum[b], wrapping like the sums.
void Accumulate(ProductContext* context, const PackedWeights& weights,
                const int32_t* weight_zero_points, int batches) {
  const int units = weights.units();
  context->accumulators.resize(static_cast<size_t>(batches) * units);
  int32_t* acc = context->accumulators.data();
  PackedInt8Product(weights, context->rows.data(), batches, acc);
  for (int b = 0; b < batches; ++b) {
    const uint32_t row_sum = static_cast<uint32_t>(context->row_sums[b]);
    int32_t* row = acc + static_cast<int64_t>(b) * units;
    for (int u = 0; u < units; ++u) {
      row[u] = static_cast<int32_t>(static_cast<uint32_t>(row[u]) -
                                    static_cast<uint32_t>(weight_zero_points[u]) * row_sum);
    }
  }
}

template <typename In, typename Out>
void Requantized(ProductContext* context, const PackedWeights& weights,
                 const int32_t* weight_zero_points, const In* in, int32_t input_zero, int batches,
                 const Requantization& r, Out* out) {
  InputRows(context, weights, in, input_zero, batches);
  Accumulate(context, weights, weight_zero_points, batches);
  const int units = weights.units();
  int32_t* acc = context->accumulators.data();
  for (int b = 0; b < batches; ++b) {
    int32_t* row = acc + static_cast<int64_t>(b) * units;
    RequantizeRow(row, units, r.bias, r.multipliers, r.shifts, r.output_zero_point, r.output_min,
                  r.output_max, row);
    Out* y = out + static_cast<int64_t>(b) * units;
    for (int u = 0; u < units; ++u) y[u] = static_cast<Out>(row[u]);
  }
}

}  // namespace

void QuantizedProduct(ProductContext* context, const PackedWeights& weights,
                      const int32_t* weight_zero_points, const uint8_t* in, int32_t input_zero,
                      int batches, const Requantization& r, uint8_t* out) {
  Requantized(context, weights, weight_zero_points, in, input_zero, batches, r, out);
}

void QuantizedProduct(ProductContext* context, const PackedWeights& weights,
                      const int32_t* weight_zero_points, const int8_t* in, int32_t input_zero,
                      int batches, const Requantization& r, int8_t* out) {
  Requantized(context, weights, weight_zero_points, in, input_zero, batches, r, out);
}

void HybridProduct(ProductContext* context, const PackedWeights& weights,
                   const float* weight_scales, const int32_t* weight_zero_points, const float* in,
                   int batches, float* out) {
  const int depth = weights.depth();
  const int units = weights.units();
  const int stride = weights.pair_depth();
  context->rows.assign(static_cast<size_t>(batches) * stride, 0);
  context->row_sums.resize(batches);
  context->row_scales.resize(batches);
  for (int b = 0; b < batches; ++b) {
    const float* x = in + static_cast<int64_t>(b) * depth;
    int16_t* q = context->rows.data() + static_cast<int64_t>(b) * stride;
    // The largest magnitude, compared as the bits of |x| (ordered as the values are, and above
    // the infinity's for a NaN): a loop the compiler vectorises.
    uint32_t max_bits = 0;
    for (int k = 0; k < depth; ++k) {
      uint32_t bits;
      std::memcpy(&bits, x + k, sizeof(bits));
      max_bits = std::max(max_bits, bits & 0x7fffffffu);
    }
    float max;
    std::memcpy(&max, &max_bits, sizeof(max));
    context->row_sums[b] = 0;
    if (max == 0 || !std::isfinite(max)) {
      // A zero row adds nothing; a row with an infinity or NaN makes its outputs NaN.
      context->row_scales[b] = max == 0 ? 0.0f : NAN;
      continue;
    }
    context->row_scales[b] = max / 127.0f;
    const float inverse = 127.0f / max;
    int32_t sum = 0;
    if (!std::isfinite(inverse)) {
      // So small a largest magnitude (below about 4e-37) that 127 / max overflows a float: the
      // row is scaled in double, where it does not.
      const double wide_inverse = 127.0 / max;
      for (int k = 0; k < depth; ++k) {
        const long value = std::lround(x[k] * wide_inverse);
        q[k] = static_cast<int16_t>(std::max(-127L, std::min(127L, value)));
        sum += q[k];
      }
      context->row_sums[b] = sum;
      continue;
    }
    for (int k = 0; k < depth; ++k) {
      // std::round (half away from zero) of a value within [-127, 127] up to rounding, written
      // so that the loop vectorises: truncate, then step away from zero on a fraction of a half.
      const float v = x[k] * inverse;
      int32_t i = static_cast<int32_t>(v);
      const float fraction = v - static_cast<float>(i);
      i += (fraction >= 0.5f ? 1 : 0) - (fraction <= -0.5f ? 1 : 0);
      q[k] = static_cast<int16_t>(std::max(-127, std::min(127, i)));
      sum += q[k];
    }
    context->row_sums[b] = sum;
  }
  Accumulate(context, weights, weight_zero_points, batches);
  for (int b = 0; b < batches; ++b) {
    const float scale = context->row_scales[b];
    if (scale == 0) continue;
    float* y = out + static_cast<int64_t>(b) * units;
    if (std::isnan(scale)) {
      std::fill(y, y + units, NAN);
      continue;
    }
    const int32_t* acc = context->accumulators.data() + static_cast<int64_t>(b) * units;
    for (int u = 0; u < units; ++u) y[u] += acc[u] * scale * weight_scales[u];
  }
}

}  // namespace builtin
}  // namespace ops
}  // namespace tflite
