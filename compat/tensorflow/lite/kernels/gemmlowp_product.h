// The 8-bit matrix products on gemmlowp. This file's implementation is compiled for SSE4.1 (the
// instruction set of gemmlowp's x86 kernels); callers reach it only through matmul_util, which
// checks that the processor has it.

#ifndef TENSORFLOW_LITE_KERNELS_GEMMLOWP_PRODUCT_H_
#define TENSORFLOW_LITE_KERNELS_GEMMLOWP_PRODUCT_H_

#include <cstdint>

namespace tflite {
namespace ops {
namespace builtin {

// gemmlowp's single-threaded context with its packing memory, plus offset scratch.
struct GemmlowpState;

GemmlowpState* NewGemmlowpState();
void DeleteGemmlowpState(GemmlowpState* state);

// A product of uint8 operands: weights row-major [units, depth] with a zero point per unit,
// input row-major [batches, depth] with one zero point. Results are row-major [batches, units].
struct Uint8Operands {
  const uint8_t* weights;
  const int32_t* weight_zero_points;
  const uint8_t* input;
  int32_t input_zero_point;
  int units;
  int depth;
  int batches;
};

// Fixed-point requantisation per unit: value * multiplier * 2^(shift - 31), then the output zero
// point is added and the result clamped to [output_min, output_max].
struct Requantization {
  const int32_t* bias;  // per unit, or null
  const int32_t* multipliers;
  const int32_t* shifts;
  int32_t output_zero_point;
  int32_t output_min;
  int32_t output_max;
};

// acc[b, u] = sum_k (input[b, k] - input_zero) * (weights[u, k] - weight_zero[u]).
void GemmlowpAccumulate(GemmlowpState* state, const Uint8Operands& p, int32_t* acc);

// The requantised product, written as uint8 or int8, for one multiplier and shift shared by all
// units (gemmlowp's per-channel stage does not build for x86 in the packaged version).
void GemmlowpRequantized(GemmlowpState* state, const Uint8Operands& p, const Requantization& r,
                         uint8_t* out);
void GemmlowpRequantized(GemmlowpState* state, const Uint8Operands& p, const Requantization& r,
                         int8_t* out);

}  // namespace builtin
}  // namespace ops
}  // namespace tflite

#endif  // TENSORFLOW_LITE_KERNELS_GEMMLOWP_PRODUCT_H_
