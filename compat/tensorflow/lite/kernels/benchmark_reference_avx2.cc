#include "tensorflow/lite/kernels/benchmark_reference_avx2.h"

#include <immintrin.h>

// Eigen here is built for AVX2 and FMA while the benchmarks' own Eigen references are built for
// the baseline. A different index type and maps with an explicit outer stride (which the
// baseline references never use) give every Eigen template instantiated here a different name,
// so that the linker cannot take one build's copy for the other's.
#define EIGEN_DEFAULT_DENSE_INDEX_TYPE int
#include <Eigen/Core>

namespace tflite {
namespace avx2_reference {

using RowMajor = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using ConstRows = Eigen::Map<const RowMajor, Eigen::Unaligned, Eigen::OuterStride<>>;
using Rows = Eigen::Map<RowMajor, Eigen::Unaligned, Eigen::OuterStride<>>;

void EigenProduct(const float* x, const float* w, float* y, int rows, int depth, int units) {
  const ConstRows xm(x, rows, depth, Eigen::OuterStride<>(depth));
  const ConstRows wm(w, units, depth, Eigen::OuterStride<>(depth));
  Rows ym(y, rows, units, Eigen::OuterStride<>(units));
  if (rows == 1) {
    ym.row(0).transpose().noalias() = wm * xm.row(0).transpose();
  } else {
    ym.noalias() = xm * wm.transpose();
  }
}

uint64_t ReadAll(const uint8_t* data, size_t bytes) {
  __m256i a = _mm256_setzero_si256(), b = a, c = a, d = a;
  size_t i = 0;
  for (; i + 128 <= bytes; i += 128) {
    a = _mm256_xor_si256(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i)));
    b = _mm256_xor_si256(b, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 32)));
    c = _mm256_xor_si256(c, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 64)));
    d = _mm256_xor_si256(d, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 96)));
  }
  a = _mm256_xor_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(c, d));
  uint64_t out = static_cast<uint64_t>(_mm256_extract_epi64(a, 0)) ^
                 static_cast<uint64_t>(_mm256_extract_epi64(a, 3));
  for (; i < bytes; ++i) out += data[i];
  return out;
}

void EigenSoftmax(const float* in, float* out, int rows, int depth) {
  const ConstRows x(in, rows, depth, Eigen::OuterStride<>(depth));
  Rows y(out, rows, depth, Eigen::OuterStride<>(depth));
  for (int r = 0; r < rows; ++r) {
    const float max = x.row(r).maxCoeff();
    y.row(r) = (x.row(r).array() - max).exp();
    y.row(r) /= y.row(r).sum();
  }
}

}  // namespace avx2_reference
}  // namespace tflite
