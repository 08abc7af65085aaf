/*
 * Multiplies a uint8 lhs of rows×depth in row-major order by a uint8 rhs of depth×cols in
 * column-major order into int32 results. Each operand's offset is added to every entry before
 * multiplying, and an optional per-row bias is added to each sum. The result is written in
 * column-major order. With SSE4.1 and a non-zero depth, the product runs through gemmlowp on a
 * caller-supplied context; otherwise plain loops compute it.
 */
#include "nlp/lexiscop/nmt_decoder/eight_bit_gemm.h"

#include <tuple>

#include <gemmlowp/public/gemmlowp.h>

#include "absl/log/check.h"

namespace nlp {
namespace nmt {
namespace {

using gemmlowp::MapOrder;
using BiasVector = gemmlowp::VectorMap<const int32_t, gemmlowp::VectorShape::Col>;

bool HasSse41() {
  // Probed once and cached; the static local makes the first call's probe thread-safe.
  static const bool supported = __builtin_cpu_supports("sse4.1");
  return supported;
}

template <typename BitDepthParams, typename Pipeline>
void GemmlowpProduct(int rows, int cols, int depth, const uint8_t* lhs, int lhs_offset,
                     const uint8_t* rhs, int rhs_offset, const Pipeline& pipeline,
                     gemmlowp::GemmContext* context, int32_t* result) {
  const gemmlowp::MatrixMap<const uint8_t, MapOrder::RowMajor> lhs_map(lhs, rows, depth);
  const gemmlowp::MatrixMap<const uint8_t, MapOrder::ColMajor> rhs_map(rhs, depth, cols);
  gemmlowp::MatrixMap<int32_t, MapOrder::ColMajor> result_map(result, rows, cols);
  gemmlowp::GemmWithOutputPipeline<uint8_t, int32_t, BitDepthParams>(
      context, lhs_map, rhs_map, &result_map, lhs_offset, rhs_offset, pipeline);
}

template <typename BitDepthParams>
void GemmlowpProductWithBias(int rows, int cols, int depth, const uint8_t* lhs, int lhs_offset,
                             const uint8_t* rhs, int rhs_offset, const int32_t* bias,
                             gemmlowp::GemmContext* context, int32_t* result) {
  if (bias == nullptr) {
    // An empty output pipeline leaves gemmlowp's raw int32 accumulators in the result.
    GemmlowpProduct<BitDepthParams>(rows, cols, depth, lhs, lhs_offset, rhs, rhs_offset,
                                    std::make_tuple(), context, result);
    return;
  }
  gemmlowp::OutputStageBiasAddition<BiasVector> bias_stage;
  // A column vector of length rows, so bias[i] is added to every entry of row i.
  bias_stage.bias_vector = BiasVector(bias, rows);
  GemmlowpProduct<BitDepthParams>(rows, cols, depth, lhs, lhs_offset, rhs, rhs_offset,
                                  std::make_tuple(bias_stage), context, result);
}

// The same product on plain loops, in unsigned arithmetic so that overflow wraps as gemmlowp's
// does.
void LoopProduct(int rows, int cols, int depth, const uint8_t* lhs, int lhs_offset,
                 const uint8_t* rhs, int rhs_offset, const int32_t* bias, int32_t* result) {
  for (int j = 0; j < cols; ++j) {
    const uint8_t* column = rhs + static_cast<int64_t>(j) * depth;
    for (int i = 0; i < rows; ++i) {
      const uint8_t* row = lhs + static_cast<int64_t>(i) * depth;
      uint32_t sum = bias == nullptr ? 0u : static_cast<uint32_t>(bias[i]);
      for (int d = 0; d < depth; ++d) {
        sum += static_cast<uint32_t>((row[d] + lhs_offset) * (column[d] + rhs_offset));
      }
      // Column-major: with rows = 2, entry (i = 1, j = 2) lands at 1 + 2*2 = 5; the 64-bit casts
      // keep index products from overflowing int.
      result[i + static_cast<int64_t>(j) * rows] = static_cast<int32_t>(sum);
    }
  }
}

}  // namespace

void GemmContextDeleter::operator()(gemmlowp::GemmContext* context) const { delete context; }

GemmContextPtr NewGemmContext() {
  GemmContextPtr context(new gemmlowp::GemmContext);
  // Limits gemmlowp to a single thread for this context.
  context->set_max_num_threads(1);
  return context;
}

void EightBitIntGemmInt32(int rows, int cols, int depth, const uint8_t* lhs, int lhs_offset,
                          const uint8_t* rhs, int rhs_offset, const int32_t* bias,
                          bool lhs_narrow_range, gemmlowp::GemmContext* context, int32_t* result) {
  CHECK(context != nullptr) << "context";
  CHECK(result != nullptr) << "result";
  CHECK_GE(rows, 0);
  CHECK_GE(cols, 0);
  CHECK_GE(depth, 0);
  // An empty result has nothing to write, so the output buffer is untouched and no input is read.
  if (rows == 0 || cols == 0) return;
  // gemmlowp wants a non-empty depth; an empty one is the bias alone.
  if (depth == 0 || !HasSse41()) {
    LoopProduct(rows, cols, depth, lhs, lhs_offset, rhs, rhs_offset, bias, result);
    return;
  }
  // lhs_narrow_range selects gemmlowp's bit-depth parameters for an lhs whose entries are never
  // zero; otherwise the default 8-bit parameters apply.
  if (lhs_narrow_range) {
    GemmlowpProductWithBias<gemmlowp::L8R8WithLhsNonzeroBitDepthParams>(
        rows, cols, depth, lhs, lhs_offset, rhs, rhs_offset, bias, context, result);
  } else {
    GemmlowpProductWithBias<gemmlowp::DefaultL8R8BitDepthParams>(
        rows, cols, depth, lhs, lhs_offset, rhs, rhs_offset, bias, context, result);
  }
}

}  // namespace nmt
}  // namespace nlp
