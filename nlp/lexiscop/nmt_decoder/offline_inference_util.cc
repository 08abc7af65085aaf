/*
 * Runs the decoder's numeric steps: 8-bit quantisation parameters and byte conversion, a row-wise
 * softmax, one LSTM step in float or 8-bit form, and additive attention. Both LSTM `Run`s check
 * shapes, lay out the step input in the caller's float buffer, and produce the gate sums, by a
 * float product or by an integer product that is then rescaled. They then hand those sums to the
 * shared `UpdateStates`. Attention needs keys already multiplied by `u` (`TransformKeys`) and uses
 * `Softmax` to turn masked scores into weights.
 */
#include "nlp/lexiscop/nmt_decoder/offline_inference_util.h"

#include <algorithm>
#include <cmath>

namespace nlp {
namespace nmt {
namespace {

// Added to a padded position's score so that its `std::exp` in `Softmax` underflows to exactly 0.
constexpr float kPaddingScore = -1e30f;

float Clip(float y, float clamp_min, float clamp_max) {
  return std::max(std::min(y, clamp_max), clamp_min);
}

float Sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

// Turns the gate sums `z` (B x 4S, row by row) into the new cell state and output, then restores
// the rows whose padding entry is exactly 1.0.
void UpdateStates(float* z, const Matrix<float>& prev_m_state, const Matrix<float>& prev_c_state,
                  const Vector* paddings, float clamp_min, float clamp_max,
                  Matrix<float>* m_state, Matrix<float>* c_state) {
  // The gate sums for row b start at b * 4S, so `z` must hold B * 4S floats laid out as the
  // product writes them.
  const Eigen::Index batch_size = prev_m_state.rows();
  const Eigen::Index state_dim = prev_m_state.cols();
  m_state->resize(batch_size, state_dim);
  c_state->resize(batch_size, state_dim);
  for (Eigen::Index b = 0; b < batch_size; ++b) {
    const float* gates = z + b * 4 * state_dim;
    for (Eigen::Index k = 0; k < state_dim; ++k) {
      const float candidate = std::tanh(gates[k]);
      const float input_gate = Sigmoid(gates[state_dim + k]);
      const float forget_gate = Sigmoid(gates[2 * state_dim + k]);
      const float output_gate = Sigmoid(gates[3 * state_dim + k]);
      // Each product is clipped before the sum and the sum is clipped again, so the cell state
      // stays in range even when both terms sit at a bound.
      const float c = Clip(Clip(forget_gate * prev_c_state(b, k), clamp_min, clamp_max) +
                               Clip(input_gate * candidate, clamp_min, clamp_max),
                           clamp_min, clamp_max);
      (*c_state)(b, k) = c;
      (*m_state)(b, k) = Clip(output_gate * c, clamp_min, clamp_max);
    }
    // Only an exact 1.0 counts as padding (0.5 does not); the row is overwritten after its new
    // values were computed, so padded rows still cost the arithmetic.
    if (paddings != nullptr && (*paddings)(b) == 1.0f) {
      m_state->row(b) = prev_m_state.row(b);
      c_state->row(b) = prev_c_state.row(b);
    }
  }
}

// Lays the step input [input_1 | input_2 | prev_m_state] out row by row at `x`; returns its
// width.
Eigen::Index BuildStepInput(const Matrix<float>* input_1, const Matrix<float>* input_2,
                            const Matrix<float>& prev_m_state, float* x) {
  const Eigen::Index batch_size = prev_m_state.rows();
  const Eigen::Index state_dim = prev_m_state.cols();
  // Every given input is B x S, so the width is a multiple of S; for example S = 3 with only
  // `input_1` gives width 6.
  const Eigen::Index width = state_dim * (1 + (input_1 != nullptr) + (input_2 != nullptr));
  Eigen::Map<Matrix<float>> step_input(x, batch_size, width);
  Eigen::Index column = 0;
  // Columns go in a fixed order (`input_1`, `input_2`, then the state), which must match the row
  // order of the weights over the step input.
  for (const Matrix<float>* input : {input_1, input_2, &prev_m_state}) {
    if (input == nullptr) continue;
    step_input.middleCols(column, state_dim) = *input;
    column += state_dim;
  }
  return width;
}

// Stops the process unless the arguments of one cell step agree with each other and with a cell
// of `state_dim` that makes `num_gates` sums; answers the width of the inputs given (the state
// not counted), which the weights must take besides the state.
template <typename AdditiveMatrix>
Eigen::Index CheckStepArguments(Eigen::Index state_dim, Eigen::Index num_gates,
                                const Matrix<float>* input_1, const Matrix<float>* input_2,
                                const Matrix<float>& prev_m_state,
                                const Matrix<float>& prev_c_state,
                                const AdditiveMatrix* additive_input, const Vector* paddings) {
  // Templated because the quantised layer passes an int32 additive matrix and the float layer a
  // float one.
  const Eigen::Index batch_size = prev_m_state.rows();
  CHECK_EQ(state_dim, prev_m_state.cols());
  CHECK_EQ(batch_size, prev_c_state.rows());
  CHECK_EQ(state_dim, prev_c_state.cols());
  Eigen::Index input_dim = 0;
  for (const Matrix<float>* input : {input_1, input_2}) {
    if (input == nullptr) continue;
    CHECK_EQ(batch_size, input->rows());
    CHECK_EQ(state_dim, input->cols());
    input_dim += state_dim;
  }
  if (additive_input != nullptr) {
    CHECK_EQ(batch_size, additive_input->rows());
    CHECK_EQ(num_gates, additive_input->cols());
  }
  if (paddings != nullptr) CHECK_EQ(batch_size, paddings->rows());
  return input_dim;
}

}  // namespace

// Worked case: [-6, 2] in narrow range gives scale 8/254 and z = 1 + 6 / (8/254) = 191.5, which
// rounds to 192.
void GetEightBitQuantParams(float real_min, float real_max, bool narrow_range,
                            uint8_t* zero_point, float* scale) {
  // Widening to include 0 makes 0.0 exactly representable; for [2, 5] the minimum becomes 0 and
  // the zero point 0.
  real_min = std::min(real_min, 0.0f);
  real_max = std::max(real_max, 0.0f);
  CHECK(real_min != real_max) << "real_min != real_max (" << real_min << " vs. " << real_max
                              << ")";
  *scale = (real_max - real_min) / (narrow_range ? 254.0f : 255.0f);
  const float qmin = narrow_range ? 1.0f : 0.0f;
  const float z = qmin - real_min / *scale;
  // The negated comparison also sends a NaN z to `qmin`. After widening, z is never below `qmin`
  // for finite input, so this and the 255 branch only bound the cast.
  if (!(z >= qmin)) {
    *zero_point = static_cast<uint8_t>(qmin);
  } else if (z > 255.0f) {
    *zero_point = 255;
  } else {
    *zero_point = static_cast<uint8_t>(std::round(z));
  }
}

void QuantizeFloatsToUint8(const float* values, int count, uint8_t zero_point,
                           float dequant_factor, bool narrow_range, uint8_t* out) {
  // A NaN factor also fails this check, since every comparison with NaN is false.
  CHECK_GT(dequant_factor, 0.0);
  const float low = narrow_range ? 1.0f : 0.0f;
  for (int i = 0; i < count; ++i) {
    const float rounded = std::round(values[i] / dequant_factor);
    if (std::isnan(rounded)) {
      out[i] = zero_point;
      continue;
    }
    // Clamping in float before the cast keeps the value inside [low, 255], so the conversion to
    // `uint8_t` is always in range.
    out[i] = static_cast<uint8_t>(std::min(std::max(rounded + zero_point, low), 255.0f));
  }
}

void DequantizeIntsToFloat(const int32_t* values, int count, float factor, float* out) {
  for (int i = 0; i < count; ++i) out[i] = static_cast<float>(values[i]) * factor;
}

void Softmax(const Matrix<float>& x, Matrix<float>* probs) {
  CHECK(probs != nullptr) << "probs";
  probs->resize(x.rows(), x.cols());
  // An empty row has no maximum, so only the resize happens.
  if (x.cols() == 0) return;
  for (Eigen::Index r = 0; r < x.rows(); ++r) {
    // Subtracting the row maximum makes the largest term exp(0) = 1, so `sum` is at least 1 and
    // the scaling never divides by zero.
    const float row_max = x.row(r).maxCoeff();
    float sum = 0.0f;
    for (Eigen::Index c = 0; c < x.cols(); ++c) {
      // std::exp, not a vectorised approximation: a padded entry must come out exactly 0.
      const float e = std::exp(x(r, c) - row_max);
      (*probs)(r, c) = e;
      sum += e;
    }
    probs->row(r) *= 1.0f / sum;
  }
}

// The weights are mapped, not copied, as a `w_cols` x `w_rows` byte matrix (one row per gate
// unit); `state_dim_` is a quarter of the gate count.
QuantLSTM::QuantLSTM(const uint8_t* w_trans, int w_rows, int w_cols, uint8_t zero_point,
                     float scale, bool narrow_range)
    : quant_w_trans_(w_trans, w_cols, w_rows),
      w_zero_point_(zero_point),
      w_scale_(scale),
      narrow_range_(narrow_range),
      state_dim_(w_cols / 4) {
  CHECK_EQ(w_cols % 4, 0);
}

void QuantLSTM::Run(const Matrix<float>* input_1, const Matrix<float>* input_2,
                    const Matrix<float>& prev_m_state, const Matrix<float>& prev_c_state,
                    const Matrix<int32_t>* additive_input, const Vector* paddings,
                    float clamp_min, float clamp_max, Matrix<float>* m_state,
                    Matrix<float>* c_state, uint8_t* quant_buffer, int32_t* int_buffer,
                    float* float_buffer, gemmlowp::GemmContext* context) const {
  const Eigen::Index batch_size = prev_m_state.rows();
  const Eigen::Index input_dim =
      CheckStepArguments(state_dim_, quant_w_trans_.rows(), input_1, input_2, prev_m_state,
                         prev_c_state, additive_input, paddings);
  CHECK_EQ(quant_w_trans_.cols(), input_dim + state_dim_);
  CHECK(m_state != nullptr && c_state != nullptr) << "m_state and c_state";
  // `UpdateStates` resizes and writes the outputs while it still reads the previous state, so they
  // must be distinct objects.
  CHECK(m_state != &prev_m_state && c_state != &prev_c_state) << "outputs alias the state";

  // `float_buffer` first holds the step input and is later overwritten by the float gate sums,
  // which is why it needs max(I + S, 4S) floats per row.
  const Eigen::Index width = BuildStepInput(input_1, input_2, prev_m_state, float_buffer);
  uint8_t input_zero_point;
  float input_scale;
  // The input range is the clamp range, which bounds both the state and, presumably, the inputs;
  // values outside it are saturated by the byte clamp.
  GetEightBitQuantParams(clamp_min, clamp_max, /*narrow_range=*/false, &input_zero_point,
                         &input_scale);
  QuantizeFloatsToUint8(float_buffer, static_cast<int>(batch_size * width), input_zero_point,
                        input_scale, /*narrow_range=*/false, quant_buffer);
  const Eigen::Index num_gates = quant_w_trans_.rows();
  // The negated zero points are offsets added to every byte, so each integer sum is over (w -
  // w_zero_point) * (x - input_zero_point). The result comes out as B rows of 4S sums, the layout
  // `UpdateStates` reads.
  EightBitIntGemmInt32(static_cast<int>(num_gates), static_cast<int>(batch_size),
                       static_cast<int>(width), quant_w_trans_.data(), -w_zero_point_,
                       quant_buffer, -input_zero_point, /*bias=*/nullptr, narrow_range_, context,
                       int_buffer);
  const int64_t num_sums = static_cast<int64_t>(batch_size) * num_gates;
  if (additive_input != nullptr) {
    const int32_t* additive = additive_input->data();
    for (int64_t i = 0; i < num_sums; ++i) {
      // Integer sums wrap, as the product's own do.
      int_buffer[i] = static_cast<int32_t>(static_cast<uint32_t>(int_buffer[i]) +
                                           static_cast<uint32_t>(additive[i]));
    }
  }
  // The product of the two scales converts an integer sum of (byte - zero point) products back to
  // the real dot product.
  const float factor = input_scale * w_scale_;
  for (int64_t i = 0; i < num_sums; ++i) {
    float_buffer[i] = factor * static_cast<float>(int_buffer[i]);
  }
  UpdateStates(float_buffer, prev_m_state, prev_c_state, paddings, clamp_min, clamp_max, m_state,
               c_state);
}

// The weights are copied into the layer; each column is one gate unit over the I + S step-input
// rows.
LSTM::LSTM(const Matrix<float>& w) : w_(w), state_dim_(static_cast<int32_t>(w.cols() / 4)) {
  const Eigen::Index cols = w.cols();
  CHECK_EQ(cols % 4, 0);
}

void LSTM::Run(const Matrix<float>* input_1, const Matrix<float>* input_2,
               const Matrix<float>& prev_m_state, const Matrix<float>& prev_c_state,
               const Matrix<float>* additive_input, const Vector* paddings, float clamp_min,
               float clamp_max, Matrix<float>* m_state, Matrix<float>* c_state,
               float* float_buffer) const {
  const Eigen::Index batch_size = prev_m_state.rows();
  const Eigen::Index input_dim = CheckStepArguments(
      state_dim_, w_.cols(), input_1, input_2, prev_m_state, prev_c_state, additive_input, paddings);
  CHECK_EQ(w_.rows(), input_dim + state_dim_);
  CHECK(m_state != nullptr && c_state != nullptr) << "m_state and c_state";
  CHECK(m_state != &prev_m_state && c_state != &prev_c_state) << "outputs alias the state";

  const Eigen::Index width = BuildStepInput(input_1, input_2, prev_m_state, float_buffer);
  const Eigen::Map<const Matrix<float>> x(float_buffer, batch_size, width);
  // The gate sums go straight after the step input in the same buffer, so the two regions do not
  // overlap and `noalias` holds.
  float* z_data = float_buffer + batch_size * width;
  Eigen::Map<Matrix<float>> z(z_data, batch_size, w_.cols());
  z.noalias() = x * w_;
  if (additive_input != nullptr) z += *additive_input;
  UpdateStates(z_data, prev_m_state, prev_c_state, paddings, clamp_min, clamp_max, m_state,
               c_state);
}

AdditiveAtten::AdditiveAtten(const Matrix<float>& u, const Matrix<float>& w, const Vector& v)
    : u_(u), w_(w), v_(v) {
  CHECK_EQ(u_.cols(), v_.rows());
  CHECK_EQ(w_.cols(), v_.rows());
}

// `Attend` takes keys already passed through this transform; its key width is checked against H,
// not against `u_`.
void AdditiveAtten::TransformKeys(const Matrix<float>& keys, Matrix<float>* output) const {
  CHECK(output != nullptr) << "output";
  CHECK_EQ(keys.cols(), u_.rows());
  output->noalias() = keys * u_;
}

void AdditiveAtten::Attend(const Matrix<float>& keys, const Matrix<float>& values,
                           const Matrix<float>& queries, const Matrix<float>& paddings,
                           Matrix<float>* context, Matrix<float>* probs, float* buffer) const {
  CHECK(context != nullptr) << "context";
  CHECK(probs != nullptr) << "probs";
  const Eigen::Index batch_size = paddings.cols();
  const Eigen::Index src_len = paddings.rows();
  CHECK_GT(batch_size, 0);
  CHECK_EQ(queries.rows() % batch_size, 0);
  // Keys are laid out position-major (row t * B + b), while values are sentence-major (row b * L +
  // t); both must have L * B rows.
  CHECK_EQ(src_len * batch_size, keys.rows());
  CHECK_EQ(batch_size * src_len, values.rows());
  const Eigen::Index dim = values.cols();
  CHECK_EQ(dim, queries.cols());
  CHECK_EQ(queries.cols(), w_.rows());
  const Eigen::Index num_queries = queries.rows();
  const Eigen::Index hidden_dim = keys.cols();
  CHECK_EQ(hidden_dim, v_.rows());

  // The first Q * B * H floats of `buffer` hold the projected queries; the tanh activations for
  // every (position, query) pair follow them.
  Eigen::Map<Matrix<float>> projected(buffer, num_queries, hidden_dim);
  projected.noalias() = queries * w_;
  Eigen::Map<Matrix<float>> hidden(buffer + num_queries * hidden_dim, src_len * num_queries,
                                   hidden_dim);
  Matrix<float> scores(num_queries, src_len);
  for (Eigen::Index t = 0; t < src_len; ++t) {
    for (Eigen::Index r = 0; r < num_queries; ++r) {
      // Query rows interleave sentences, so query r belongs to sentence r mod B, matching the key
      // and padding column used.
      const Eigen::Index b = r % batch_size;
      auto h = hidden.row(t * num_queries + r);
      h = (keys.row(t * batch_size + b) + projected.row(r)).array().tanh().matrix();
      // A padding of 1.0 adds -1e30, which `Softmax` turns into an exact 0 weight; 0.0 leaves the
      // score unchanged.
      scores(r, t) = h.dot(v_.transpose()) + paddings(t, b) * kPaddingScore;
    }
  }
  Softmax(scores, probs);
  context->setZero(num_queries, dim);
  for (Eigen::Index r = 0; r < num_queries; ++r) {
    const Eigen::Index b = r % batch_size;
    for (Eigen::Index t = 0; t < src_len; ++t) {
      // Only the sentence's own value rows (b * L to b * L + L - 1) are summed, so sentences never
      // mix.
      context->row(r) += (*probs)(r, t) * values.row(b * src_len + t);
    }
  }
}

}  // namespace nmt
}  // namespace nlp
