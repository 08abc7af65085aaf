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

// MultiplyByQuantizedMultiplier(x, multiplier, shift) for 0 < 31 - shift < 63, the usual
// case, inline and without branches: x * multiplier * 2^(shift - 31) rounded half away from zero
// ((p + half) >> s for p >= 0 equals -((-p + half) >> s) rounded the same way when p < 0 and
// one less is added), saturated to int32.
inline int32_t RequantizeByShift(int32_t x, int32_t multiplier, int total_shift) {
  const int64_t product = static_cast<int64_t>(x) * multiplier;
  const int64_t half = int64_t{1} << (total_shift - 1);
  const int64_t value = (product + half - (product < 0 ? 1 : 0)) >> total_shift;
  return static_cast<int32_t>(std::min<int64_t>(INT32_MAX, std::max<int64_t>(INT32_MIN, value)));
}

template <typename In, typename Out>
void Requantized(ProductContext* context, const PackedWeights& weights,
                 const int32_t* weight_zero_points, const In* in, int32_t input_zero, int batches,
                 const Requantization& r, Out* out) {
  InputRows(context, weights, in, input_zero, batches);
  Accumulate(context, weights, weight_zero_points, batches);
  const int units = weights.units();
  const int32_t* acc = context->accumulators.data();
  // Locals, not r's fields: stores through an 8-bit `out` may alias anything, so the compiler
  // would reload every field on every element.
  const int32_t* bias = r.bias;
  const int32_t* multipliers = r.multipliers;
  const int32_t* shifts = r.shifts;
  const int64_t output_zero_point = r.output_zero_point;
  const int64_t output_min = r.output_min;
  const int64_t output_max = r.output_max;
  for (int b = 0; b < batches; ++b) {
    const int32_t* row = acc + static_cast<int64_t>(b) * units;
    Out* y = out + static_cast<int64_t>(b) * units;
    for (int u = 0; u < units; ++u) {
      // In 64 bits, saturating: weights, bias and scales come from the model.
      int64_t value = row[u];
      if (bias != nullptr) value += bias[u];
      const int32_t x =
          static_cast<int32_t>(std::min<int64_t>(INT32_MAX, std::max<int64_t>(INT32_MIN, value)));
      const int total_shift = 31 - shifts[u];
      const int32_t scaled = total_shift > 0 && total_shift < 63
                                 ? RequantizeByShift(x, multipliers[u], total_shift)
                                 : MultiplyByQuantizedMultiplier(x, multipliers[u], shifts[u]);
      value = int64_t{scaled} + output_zero_point;
      y[u] = static_cast<Out>(std::min<int64_t>(output_max, std::max<int64_t>(output_min, value)));
    }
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
