#include "tensorflow/lite/kernels/matmul_util.h"

#include <algorithm>
#include <cmath>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <Eigen/Core>

#include "tensorflow/lite/kernels/kernel_util.h"

namespace tflite {
namespace ops {
namespace builtin {

using RowMajorMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

void AccumulateFloatProduct(const float* weights, int units, int depth, const float* in,
                            int batches, float* out) {
  Eigen::Map<const RowMajorMatrix, Eigen::Unaligned> w(weights, units, depth);
  Eigen::Map<const RowMajorMatrix, Eigen::Unaligned> x(in, batches, depth);
  Eigen::Map<RowMajorMatrix, Eigen::Unaligned> y(out, batches, units);
  if (batches == 1) {
    // A matrix-vector product: Eigen's GEMV over the row-major weights.
    y.row(0).transpose().noalias() += w * x.row(0).transpose();
  } else {
    y.noalias() += x * w.transpose();
  }
}

void AccumulateHybridProduct(const int8_t* weights, const float* weight_scales,
                             const int32_t* weight_zero_points, int units, int depth,
                             const float* in, int batches, float* out,
                             std::vector<int8_t>* scratch) {
  scratch->resize(depth);
  int8_t* q = scratch->data();
  for (int b = 0; b < batches; ++b) {
    const float* x = in + static_cast<int64_t>(b) * depth;
    float max = 0;
    for (int k = 0; k < depth; ++k) max = std::max(max, std::fabs(x[k]));
    if (max == 0 || !std::isfinite(max)) {
      if (!std::isfinite(max)) {
        for (int u = 0; u < units; ++u) out[static_cast<int64_t>(b) * units + u] = NAN;
      }
      continue;
    }
    const float scale = max / 127.0f;
    const float inverse = 127.0f / max;
    int32_t q_sum = 0;
    for (int k = 0; k < depth; ++k) {
      q[k] = static_cast<int8_t>(std::max(-127.0f, std::min(127.0f, std::round(x[k] * inverse))));
      q_sum += q[k];
    }
    for (int u = 0; u < units; ++u) {
      const int8_t* w = weights + static_cast<int64_t>(u) * depth;
      int32_t dot = 0;
      for (int k = 0; k < depth; ++k) dot += static_cast<int32_t>(q[k]) * w[k];
      dot -= weight_zero_points[u] * q_sum;
      out[static_cast<int64_t>(b) * units + u] += dot * scale * weight_scales[u];
    }
  }
}

ProductContext::~ProductContext() {
  if (gemmlowp_ != nullptr) DeleteGemmlowpState(gemmlowp_);
}

GemmlowpState* ProductContext::gemmlowp() {
  static const bool supported = __builtin_cpu_supports("sse4.1");
  if (gemmlowp_ == nullptr && supported) gemmlowp_ = NewGemmlowpState();
  return gemmlowp_;
}

namespace {

// Below this many input rows the products run as matrix-vector products: gemmlowp packs the
// whole weight matrix on every call and fills its kernel's columns only partly, which costs more
// than the product itself for one row.
constexpr int kGemmlowpMinBatches = 4;

// gemmlowp for products of enough rows when the processor allows it.
GemmlowpState* Gemmlowp(ProductContext* context, const Uint8Operands& p) {
  if (p.units <= 0 || p.depth <= 0 || p.batches < kGemmlowpMinBatches) return nullptr;
  return context->gemmlowp();
}

// sum_k x[k] * w[k], wrapping on overflow like the SIMD sums.
int32_t Dot(const int16_t* x, const uint8_t* w, int depth) {
  uint32_t sum = 0;
  int k = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  __m128i acc = zero;
  for (; k + 16 <= depth; k += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + k));
    const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + k));
    const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + k + 8));
    acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), x0));
    acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), x1));
  }
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
  sum = static_cast<uint32_t>(_mm_cvtsi128_si32(acc));
#endif
  for (; k < depth; ++k) sum += static_cast<uint32_t>(x[k] * w[k]);
  return static_cast<int32_t>(sum);
}

// The product one input row at a time: (x - x_zero) as int16 against each weight row.
void RowProduct(ProductContext* context, const Uint8Operands& p, int32_t* acc) {
  context->row.resize(p.depth);
  int16_t* x = context->row.data();
  for (int b = 0; b < p.batches; ++b) {
    const uint8_t* in = p.input + static_cast<int64_t>(b) * p.depth;
    uint32_t row_sum = 0;
    for (int k = 0; k < p.depth; ++k) {
      x[k] = static_cast<int16_t>(in[k] - p.input_zero_point);
      row_sum += static_cast<uint32_t>(x[k]);
    }
    int32_t* out = acc + static_cast<int64_t>(b) * p.units;
    for (int u = 0; u < p.units; ++u) {
      const uint32_t dot =
          static_cast<uint32_t>(Dot(x, p.weights + static_cast<int64_t>(u) * p.depth, p.depth));
      out[u] = static_cast<int32_t>(dot - static_cast<uint32_t>(p.weight_zero_points[u]) * row_sum);
    }
  }
}

void Accumulate(ProductContext* context, const Uint8Operands& p, int32_t* acc) {
  if (GemmlowpState* state = Gemmlowp(context, p)) {
    GemmlowpAccumulate(state, p, acc);
    return;
  }
  RowProduct(context, p, acc);
}

template <typename T>
void Requantize(ProductContext* context, const Uint8Operands& p, const Requantization& r,
                T* out) {
  GemmlowpState* state = Gemmlowp(context, p);
  if (state != nullptr && std::equal(r.multipliers + 1, r.multipliers + p.units, r.multipliers) &&
      std::equal(r.shifts + 1, r.shifts + p.units, r.shifts)) {
    GemmlowpRequantized(state, p, r, out);
    return;
  }
  // Per-channel scales or few rows: the product in integers, then requantised here.
  context->accumulators.resize(static_cast<size_t>(p.batches) * p.units);
  int32_t* acc = context->accumulators.data();
  Accumulate(context, p, acc);
  for (int b = 0; b < p.batches; ++b) {
    for (int u = 0; u < p.units; ++u) {
      const int64_t i = static_cast<int64_t>(b) * p.units + u;
      // In 64 bits, saturating: weights, bias and scales come from the model.
      int64_t value = acc[i];
      if (r.bias != nullptr) value += r.bias[u];
      value = std::min<int64_t>(INT32_MAX, std::max<int64_t>(INT32_MIN, value));
      value = int64_t{MultiplyByQuantizedMultiplier(static_cast<int32_t>(value), r.multipliers[u],
                                                    r.shifts[u])} +
              r.output_zero_point;
      out[i] = static_cast<T>(
          std::min<int64_t>(r.output_max, std::max<int64_t>(r.output_min, value)));
    }
  }
}

}  // namespace

void QuantizedProduct(ProductContext* context, const Uint8Operands& p, const Requantization& r,
                      uint8_t* out) {
  Requantize(context, p, r, out);
}

void QuantizedProduct(ProductContext* context, const Uint8Operands& p, const Requantization& r,
                      int8_t* out) {
  Requantize(context, p, r, out);
}

void HybridProduct(ProductContext* context, const uint8_t* weights, const float* weight_scales,
                   const int32_t* weight_zero_points, int units, int depth, const float* in,
                   int batches, float* out) {
  context->rows.resize(static_cast<size_t>(batches) * depth);
  context->row_scales.resize(batches);
  for (int b = 0; b < batches; ++b) {
    const float* x = in + static_cast<int64_t>(b) * depth;
    uint8_t* q = context->rows.data() + static_cast<int64_t>(b) * depth;
    float max = 0;
    for (int k = 0; k < depth; ++k) max = std::max(max, std::fabs(x[k]));
    if (max == 0 || !std::isfinite(max)) {
      // A zero row adds nothing; a row with an infinity or NaN makes its outputs NaN.
      context->row_scales[b] = max == 0 ? 0.0f : NAN;
      std::fill(q, q + depth, uint8_t{128});
      continue;
    }
    context->row_scales[b] = max / 127.0f;
    const float inverse = 127.0f / max;
    for (int k = 0; k < depth; ++k) {
      const float v = std::max(-127.0f, std::min(127.0f, std::round(x[k] * inverse)));
      q[k] = static_cast<uint8_t>(static_cast<int32_t>(v) + 128);
    }
  }
  context->zero_points.resize(units);
  for (int u = 0; u < units; ++u) context->zero_points[u] = weight_zero_points[u] + 128;
  context->accumulators.resize(static_cast<size_t>(batches) * units);
  const Uint8Operands p = {weights, context->zero_points.data(), context->rows.data(), 128,
                           units, depth, batches};
  Accumulate(context, p, context->accumulators.data());
  for (int b = 0; b < batches; ++b) {
    const float scale = context->row_scales[b];
    if (scale == 0) continue;
    float* y = out + static_cast<int64_t>(b) * units;
    const int32_t* acc = context->accumulators.data() + static_cast<int64_t>(b) * units;
    if (std::isnan(scale)) {
      std::fill(y, y + units, NAN);
      continue;
    }
    for (int u = 0; u < units; ++u) y[u] += acc[u] * scale * weight_scales[u];
  }
}

}  // namespace builtin
}  // namespace ops
}  // namespace tflite
