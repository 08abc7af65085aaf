// Reference programs for the kernel benchmarks, built for AVX2 and FMA in their own translation
// unit: a plain Eigen product of the same shape as a kernel's, and a plain read of a buffer (the
// memory bound of a product that reads its weights once). Call only when the processor has AVX2
// and FMA (base::SupportedInstructionSet()).

#ifndef TENSORFLOW_LITE_KERNELS_BENCHMARK_REFERENCE_AVX2_H_
#define TENSORFLOW_LITE_KERNELS_BENCHMARK_REFERENCE_AVX2_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tflite {
namespace avx2_reference {

// y = x * w^T with x [rows, depth], w [units, depth], y [rows, units], all row-major.
void EigenProduct(const float* x, const float* w, float* y, int rows, int depth, int units);

// Reads `bytes` bytes at `data` once with 256-bit loads and returns a value depending on all.
uint64_t ReadAll(const uint8_t* data, size_t bytes);

// Softmax of each row of `depth` values with Eigen's vectorised exp.
void EigenSoftmax(const float* in, float* out, int rows, int depth);

}  // namespace avx2_reference
}  // namespace tflite

#endif  // TENSORFLOW_LITE_KERNELS_BENCHMARK_REFERENCE_AVX2_H_
