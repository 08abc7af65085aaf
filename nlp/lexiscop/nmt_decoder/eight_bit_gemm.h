// The 8-bit matrix product with 32-bit results of the first-generation neural decoder, and the
// product context every caller owns.
//
//   nlp::nmt::GemmContextPtr context = nlp::nmt::NewGemmContext();
//   nlp::nmt::EightBitIntGemmInt32(rows, cols, depth, weights, -weight_zero_point, inputs,
//                                  -input_zero_point, /*bias=*/nullptr, /*lhs_narrow_range=*/true,
//                                  context.get(), sums);
//
// The product runs on gemmlowp on processors with SSE4.1 and on plain integer loops elsewhere;
// both give the same sums. Only eight_bit_gemm.cc includes gemmlowp (it is compiled for SSE4.1),
// so the context is an opaque type everywhere else.
//
// Thread-safety: a context serves one product at a time; products on different contexts may run
// concurrently.
#ifndef NLP_LEXISCOP_NMT_DECODER_EIGHT_BIT_GEMM_H_
#define NLP_LEXISCOP_NMT_DECODER_EIGHT_BIT_GEMM_H_

#include <cstdint>
#include <memory>

namespace gemmlowp {
class GemmContext;
}  // namespace gemmlowp

namespace nlp {
namespace nmt {

struct GemmContextDeleter {
  void operator()(gemmlowp::GemmContext* context) const;
};
using GemmContextPtr = std::unique_ptr<gemmlowp::GemmContext, GemmContextDeleter>;

// A product context with default settings and one thread.
GemmContextPtr NewGemmContext();

// result[i + j * rows] = sum over d < depth of (lhs[i * depth + d] + lhs_offset) *
// (rhs[d + j * depth] + rhs_offset), plus bias[i] when `bias` is given. `lhs` is rows x depth
// stored row by row; `rhs` is depth x cols stored column by column (a batch stored row by row, one
// sentence per row); `result` is rows x cols stored column by column (read row by row: one row of
// `rows` sums per sentence). Callers pass the negated zero points as offsets. `lhs_narrow_range`
// declares that `lhs` holds bytes 1 to 255 only. Sums wrap around on 32-bit overflow.
void EightBitIntGemmInt32(int rows, int cols, int depth, const uint8_t* lhs, int lhs_offset,
                          const uint8_t* rhs, int rhs_offset, const int32_t* bias,
                          bool lhs_narrow_range, gemmlowp::GemmContext* context, int32_t* result);

}  // namespace nmt
}  // namespace nlp

#endif  // NLP_LEXISCOP_NMT_DECODER_EIGHT_BIT_GEMM_H_
