// Softmax and log-softmax over the rows of a float buffer, computed in float with a vectorised
// exp (within 2 ulp; 0 below e^-87.33, NaN kept) on the instruction set
// base::ActiveInstructionSet() names; tanh and the logistic function on the same exp. The
// kernels live in the per-instruction-set translation units of the matrix products
// (product_kernels_*.cc).

#ifndef TENSORFLOW_LITE_KERNELS_SOFTMAX_ROWS_H_
#define TENSORFLOW_LITE_KERNELS_SOFTMAX_ROWS_H_

#include <cstdint>

namespace tflite {
namespace ops {
namespace builtin {

// Replaces each whole row of `depth` values among the first `count` with its softmax of
// beta * (x - max) (or log-softmax when `log`).
void SoftmaxRows(float* values, int64_t count, int depth, float beta, bool log);

// tanh and 1 / (1 + e^-x) of `count` values in place, vectorised (within a few ulp; NaN kept).
void TanhValues(float* values, int64_t count);
void LogisticValues(float* values, int64_t count);

namespace baseline {
void SoftmaxRow(float* row, int depth, float beta, bool log);
void Tanh(float* values, int64_t count);
void Logistic(float* values, int64_t count);
}  // namespace baseline
namespace avx2_fma {
void SoftmaxRow(float* row, int depth, float beta, bool log);
void Tanh(float* values, int64_t count);
void Logistic(float* values, int64_t count);
}  // namespace avx2_fma

}  // namespace builtin
}  // namespace ops
}  // namespace tflite

#endif  // TENSORFLOW_LITE_KERNELS_SOFTMAX_ROWS_H_
