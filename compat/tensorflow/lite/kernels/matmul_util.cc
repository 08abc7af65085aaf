#include "tensorflow/lite/kernels/matmul_util.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Core>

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

}  // namespace builtin
}  // namespace ops
}  // namespace tflite
