// Numerical building blocks of the first-generation neural decoder: the rule that turns a float
// range into 8-bit quantisation parameters, quantisation of float vectors to bytes, gathering
// table rows by id, a row-wise softmax, one step of an LSTM layer with 8-bit weights
// (`QuantLSTM`) and of its float twin (`LSTM`), and additive attention (`AdditiveAtten`).
//
// All matrices are dense and stored row by row; a batch is a matrix with one row per sentence.
// Functions are stateless and layers immutable after construction: every per-call result goes
// into output matrices and scratch buffers owned by the caller. The 8-bit product itself lives in
// eight_bit_gemm.h.
//
// Errors: the shapes and parameters passed here are the caller's own invariants; a mismatch
// stops the process. `Gather` alone reports an id outside its table, by returning false.
//
// Thread-safety: layers may be used from any number of threads at once as long as each call has
// its own outputs, buffers and product context.
#ifndef NLP_LEXISCOP_NMT_DECODER_OFFLINE_INFERENCE_UTIL_H_
#define NLP_LEXISCOP_NMT_DECODER_OFFLINE_INFERENCE_UTIL_H_

#include <cstdint>

#include "Eigen/Core"
#include "absl/log/check.h"
#include "absl/types/span.h"
#include "nlp/lexiscop/nmt_decoder/eight_bit_gemm.h"

namespace nlp {
namespace nmt {

template <typename T>
using Matrix = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
// A column of floats (one entry per sentence, or a score vector).
using Vector = Eigen::Matrix<float, Eigen::Dynamic, 1>;

// The quantisation parameters of [real_min, real_max], widened to contain 0: a byte q stands for
// scale * (q - zero_point). Narrow range uses bytes 1 to 255, full range 0 to 255. Computed in
// single precision. The widened range must not be empty.
void GetEightBitQuantParams(float real_min, float real_max, bool narrow_range,
                            uint8_t* zero_point, float* scale);

// out[i] = round(values[i] / dequant_factor) + zero_point, halves away from zero, clamped to the
// byte range (1 to 255 in narrow range). A value that is not a number becomes the zero point.
// `dequant_factor` (the scale) must be above 0.
void QuantizeFloatsToUint8(const float* values, int count, uint8_t zero_point,
                           float dequant_factor, bool narrow_range, uint8_t* out);

// out[i] = values[i] * factor.
void DequantizeIntsToFloat(const int32_t* values, int count, float factor, float* out);

// Copies row ids[i] of `table` into row i of `dest` (resized to ids x columns). Returns false at
// the first id outside the table (the rows copied so far stay); an empty id list gives no rows.
template <typename IdType>
bool Gather(const Matrix<int32_t>& table, absl::Span<const IdType> ids, Matrix<int32_t>* dest) {
  CHECK(dest != nullptr) << "dest";
  dest->resize(static_cast<Eigen::Index>(ids.size()), table.cols());
  for (size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] < 0 || static_cast<int64_t>(ids[i]) >= table.rows()) return false;
    dest->row(static_cast<Eigen::Index>(i)) = table.row(static_cast<Eigen::Index>(ids[i]));
  }
  return true;
}

// Row-wise softmax of `x` into `probs` (resized to the shape of `x`). An entry far below its
// row's maximum (such as one pushed down by -1e30) gets exactly 0.
void Softmax(const Matrix<float>& x, Matrix<float>* probs);

// The gate layout shared by both LSTMs: the 4 * S gate units form four blocks of S, in order
// the candidate input (tanh), the input gate, the forget gate and the output gate (sigmoids).
// There is no bias. The cell state and the output are clipped to [clamp_min, clamp_max], and no
// tanh is applied to the cell state before the output gate. A row whose padding entry is exactly
// 1.0 keeps its previous state.

// One LSTM layer with 8-bit weights, read in place (not owned; they must outlive the layer).
class QuantLSTM {
 public:
  // `w_trans` holds the transposed weights: `w_cols` (= 4 * S) rows of `w_rows` (= I + S) bytes,
  // each gate unit's weights over the layer input followed by those over its own state.
  QuantLSTM(const uint8_t* w_trans, int w_rows, int w_cols, uint8_t zero_point, float scale,
            bool narrow_range);

  // One step for a batch of B rows. `input_1` and `input_2` (B x S each, either may be null)
  // and `prev_m_state` form the step input x; `additive_input` (B x 4S, optional) is added to the
  // integer gate sums and must be on their scale (bytes quantised with the same parameters).
  // x is quantised with the full-range parameters of [clamp_min, clamp_max]. Buffers:
  // `quant_buffer` B * (I + S) bytes, `int_buffer` B * 4S, `float_buffer` B * max(I + S, 4S).
  void Run(const Matrix<float>* input_1, const Matrix<float>* input_2,
           const Matrix<float>& prev_m_state, const Matrix<float>& prev_c_state,
           const Matrix<int32_t>* additive_input, const Vector* paddings, float clamp_min,
           float clamp_max, Matrix<float>* m_state, Matrix<float>* c_state, uint8_t* quant_buffer,
           int32_t* int_buffer, float* float_buffer, gemmlowp::GemmContext* context) const;

  int state_dim() const { return state_dim_; }

 private:
  Eigen::Map<const Matrix<uint8_t>> quant_w_trans_;
  uint8_t w_zero_point_;
  float w_scale_;
  bool narrow_range_;
  int32_t state_dim_;
};

// The float twin of QuantLSTM, over owned weights `w` of (I + S) rows x 4S columns.
class LSTM {
 public:
  explicit LSTM(const Matrix<float>& w);

  // As QuantLSTM::Run; `float_buffer` holds B * (I + S) + B * 4S floats.
  void Run(const Matrix<float>* input_1, const Matrix<float>* input_2,
           const Matrix<float>& prev_m_state, const Matrix<float>& prev_c_state,
           const Matrix<float>* additive_input, const Vector* paddings, float clamp_min,
           float clamp_max, Matrix<float>* m_state, Matrix<float>* c_state,
           float* float_buffer) const;

 private:
  Matrix<float> w_;
  int32_t state_dim_;
};

// Additive attention: score(query, key) = v . tanh(key * u + query * w).
class AdditiveAtten {
 public:
  // Copies the key transform `u` (key width x H), the query transform `w` (query width x H)
  // and the score vector `v` (H).
  AdditiveAtten(const Matrix<float>& u, const Matrix<float>& w, const Vector& v);

  // output = keys * u.
  void TransformKeys(const Matrix<float>& keys, Matrix<float>* output) const;

  // Attention for B sentences (B = columns of `paddings`) over L source positions (its rows):
  // query row q * B + b, transformed key row t * B + b and value row b * L + t belong to sentence
  // b; padding (t, b) is 1.0 for a padded position, whose weight comes out 0. Fills `probs`
  // (queries x L) and `context` (queries x value width). `buffer` holds
  // Q*B*H + L*Q*B*H + 2*L*Q*B floats, Q being the queries per sentence.
  void Attend(const Matrix<float>& keys, const Matrix<float>& values, const Matrix<float>& queries,
              const Matrix<float>& paddings, Matrix<float>* context, Matrix<float>* probs,
              float* buffer) const;

 private:
  Matrix<float> u_;
  Matrix<float> w_;
  Vector v_;
};

}  // namespace nmt
}  // namespace nlp

#endif  // NLP_LEXISCOP_NMT_DECODER_OFFLINE_INFERENCE_UTIL_H_
