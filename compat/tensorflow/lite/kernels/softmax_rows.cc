/*
 * Routes softmax rows, tanh and the logistic function to the AVX2+FMA kernels when the active
 * instruction set reaches that level, else to the baseline ones. The level is read on each call,
 * so forcing the baseline applies from the next call.
 */
#include "tensorflow/lite/kernels/softmax_rows.h"

#include "base/cpuid/instruction_set.h"

namespace tflite {
namespace ops {
namespace builtin {

void SoftmaxRows(float* values, int64_t count, int depth, float beta, bool log) {
  if (depth <= 0) return;
  const bool avx2 = base::ActiveInstructionSet() >= base::InstructionSet::kAvx2Fma;
  // Whole rows only: count 10 with depth 4 changes values 0..7 and leaves the last 2.
  for (int64_t start = 0; start + depth <= count; start += depth) {
    if (avx2) {
      avx2_fma::SoftmaxRow(values + start, depth, beta, log);
    } else {
      baseline::SoftmaxRow(values + start, depth, beta, log);
    }
  }
}

void TanhValues(float* values, int64_t count) {
  if (base::ActiveInstructionSet() >= base::InstructionSet::kAvx2Fma) {
    avx2_fma::Tanh(values, count);
  } else {
    baseline::Tanh(values, count);
  }
}

void LogisticValues(float* values, int64_t count) {
  if (base::ActiveInstructionSet() >= base::InstructionSet::kAvx2Fma) {
    avx2_fma::Logistic(values, count);
  } else {
    baseline::Logistic(values, count);
  }
}

}  // namespace builtin
}  // namespace ops
}  // namespace tflite
