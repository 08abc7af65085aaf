/*
 * Provides the 8-bit matrix products on gemmlowp. A GemmlowpState holds a one-thread gemmlowp
 * context and scratch vectors, which are overwritten on each call made with that state. Every
 * entry point goes through Run, which turns zero points into gemmlowp offsets and runs
 * GemmWithOutputPipelinePC with an output pipeline. The pipeline is empty to get raw int32
 * accumulators, or is bias addition, fixed-point scaling, clamping and a uint8 cast to get
 * requantised bytes. The int8 form reuses the uint8 path on shifted parameters and then flips each
 * byte's sign bit.
 */
#include "tensorflow/lite/kernels/gemmlowp_product.h"

#include <tuple>
#include <vector>

#include <gemmlowp/public/gemmlowp.h>

namespace tflite {
namespace ops {
namespace builtin {

// weight_offsets and zeros are scratch space, resized on each use, so repeated calls do not
// allocate once they have grown.
struct GemmlowpState {
  gemmlowp::GemmContext context;
  std::vector<int32_t> weight_offsets;
  std::vector<int32_t> zeros;
};

GemmlowpState* NewGemmlowpState() {
  auto* state = new GemmlowpState;
  // Limits gemmlowp to the calling thread.
  state->context.set_max_num_threads(1);
  return state;
}

void DeleteGemmlowpState(GemmlowpState* state) { delete state; }

namespace {

using gemmlowp::MapOrder;
using gemmlowp::VectorShape;
using ColumnVector = gemmlowp::VectorMap<const int32_t, VectorShape::Col>;

// gemmlowp multiplies (lhs + lhs_offset) * (rhs + rhs_offset): the weights are its lhs
// [units, depth], the input its rhs [depth, batches], and the column-major result
// [units, batches] is our row-major [batches, units].
template <typename Out, typename Pipeline>
void Run(GemmlowpState* state, const Uint8Operands& p, const Pipeline& pipeline, Out* out) {
  state->weight_offsets.resize(p.units);
  // gemmlowp adds its offsets, so each zero point is negated. A weight zero point of 128 becomes
  // offset -128, and each weight then contributes weight - 128.
  for (int u = 0; u < p.units; ++u) state->weight_offsets[u] = -p.weight_zero_points[u];
  const gemmlowp::MatrixMap<const uint8_t, MapOrder::RowMajor> lhs(p.weights, p.units, p.depth);
  const gemmlowp::MatrixMap<const uint8_t, MapOrder::ColMajor> rhs(p.input, p.depth, p.batches);
  gemmlowp::MatrixMap<Out, MapOrder::ColMajor> result(out, p.units, p.batches);
  const ColumnVector lhs_offset(state->weight_offsets.data(), p.units);
  const gemmlowp::VectorDup<const int32_t, VectorShape::Row> rhs_offset(-p.input_zero_point,
                                                                        p.batches);
  gemmlowp::GemmWithOutputPipelinePC<uint8_t, Out, gemmlowp::DefaultL8R8BitDepthParams>(
      &state->context, lhs, rhs, &result, lhs_offset, rhs_offset, pipeline);
}

void Requantized(GemmlowpState* state, const Uint8Operands& p, const Requantization& r,
                 uint8_t* out) {
  const int32_t* bias = r.bias;
  // A missing bias is replaced by units zeros, so the bias stage always reads a vector of the full
  // length.
  if (bias == nullptr) {
    state->zeros.assign(p.units, 0);
    bias = state->zeros.data();
  }
  gemmlowp::OutputStageBiasAddition<ColumnVector> bias_stage;
  bias_stage.bias_vector = ColumnVector(bias, p.units);
  gemmlowp::OutputStageScaleInt32ByFixedPointAndExponent scale_stage;
  // Only the first multiplier and shift are read; every unit is scaled the same way.
  scale_stage.result_fixedpoint_multiplier = r.multipliers[0];
  scale_stage.result_exponent = r.shifts[0];
  scale_stage.result_offset_after_shift = r.output_zero_point;
  gemmlowp::OutputStageClamp clamp_stage;
  clamp_stage.min = r.output_min;
  clamp_stage.max = r.output_max;
  Run(state, p, std::make_tuple(bias_stage, scale_stage, clamp_stage,
                                  gemmlowp::OutputStageSaturatingCastToUint8()), out);
}

}  // namespace

void GemmlowpAccumulate(GemmlowpState* state, const Uint8Operands& p, int32_t* acc) {
  Run(state, p, std::make_tuple(), acc);
}

void GemmlowpRequantized(GemmlowpState* state, const Uint8Operands& p, const Requantization& r,
                         uint8_t* out) {
  Requantized(state, p, r, out);
}

void GemmlowpRequantized(GemmlowpState* state, const Uint8Operands& p, const Requantization& r,
                         int8_t* out) {
  // gemmlowp's int8 cast has no x86 form: requantise into uint8 shifted by 128, then flip the
  // sign bit in place.
  Requantization shifted = r;
  // The +128 shift maps the int8 range onto uint8. An int8 zero point of -5 becomes 123, and the
  // bounds -128 and 127 become 0 and 255. Then 123 (0x7B) XOR 0x80 gives 0xFB, which is -5 as
  // int8.
  shifted.output_zero_point += 128;
  shifted.output_min += 128;
  shifted.output_max += 128;
  auto* bytes = reinterpret_cast<uint8_t*>(out);
  Requantized(state, p, shifted, bytes);
  // Computed in 64 bits so that units * batches cannot overflow int.
  const int64_t count = static_cast<int64_t>(p.units) * p.batches;
  for (int64_t i = 0; i < count; ++i) bytes[i] ^= 0x80;
}

}  // namespace builtin
}  // namespace ops
}  // namespace tflite
