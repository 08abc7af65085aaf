/*
 * Checks each building block against hand-computed values: the quantisation parameter table,
 * rounding and clamping to bytes, `Gather` bounds, softmax masking, the 8-bit product against
 * plain loops, and both LSTM steps and attention. The quantised LSTM tests use a state width of 1
 * and no inputs, so every gate sum comes from the additive input alone. A further test compares
 * the quantised LSTM with the float one on dequantised weights.
 */
#include "nlp/lexiscop/nmt_decoder/offline_inference_util.h"

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/lexiscop/nmt_decoder/eight_bit_gemm.h"

namespace nlp {
namespace nmt {
namespace {

// A local copy of the gate nonlinearity, used to build the expected values.
float Sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

TEST(GetEightBitQuantParamsTest, Table) {
  struct Case {
    float min, max;
    bool narrow;
    int zero_point;
    float scale;
  };
  // Narrow [-1, 1]: scale 2/254, zero point 1 + 127 = 128. [-3, -1] widens to [-3, 0], giving z =
  // 1 + 254 = 255.
  for (const Case& c : std::vector<Case>{{-1, 1, true, 128, 2.0f / 254},
                                         {-1, 1, false, 127, 2.0f / 255},
                                         {2, 5, false, 0, 5.0f / 255},
                                         {-3, -1, true, 255, 3.0f / 254},
                                         {-6, 2, true, 192, 8.0f / 254}}) {
    uint8_t zero_point = 0;
    float scale = 0;
    GetEightBitQuantParams(c.min, c.max, c.narrow, &zero_point, &scale);
    EXPECT_EQ(zero_point, c.zero_point) << c.min << " " << c.max << " " << c.narrow;
    EXPECT_EQ(scale, c.scale) << c.min << " " << c.max << " " << c.narrow;
  }
}

TEST(GetEightBitQuantParamsDeathTest, RangeEmptyOnceWidenedStops) {
  uint8_t zero_point;
  float scale;
  // [0, 0] is already widened, so it stays empty and the CHECK message is matched.
  EXPECT_DEATH(GetEightBitQuantParams(0, 0, true, &zero_point, &scale), "real_min != real_max");
}

TEST(QuantizeFloatsToUint8Test, RoundsHalvesAwayFromZeroThenClamps) {
  const float values[] = {2.5f, -2.5f, -1000.0f, 1000.0f, std::nanf("")};
  uint8_t full[5];
  // With zero point 10 and factor 1: 2.5 rounds to 3 giving 13, -2.5 to -3 giving 7, -1000 clamps
  // to 0, 1000 to 255, and NaN gives the zero point 10.
  QuantizeFloatsToUint8(values, 5, 10, 1.0f, /*narrow_range=*/false, full);
  EXPECT_THAT(full, ::testing::ElementsAre(13, 7, 0, 255, 10));
  uint8_t narrow[5];
  QuantizeFloatsToUint8(values, 5, 10, 1.0f, /*narrow_range=*/true, narrow);
  // Only the low clamp differs in narrow range: -1000 stops at 1.
  EXPECT_THAT(narrow, ::testing::ElementsAre(13, 7, 1, 255, 10));
}

TEST(QuantizeFloatsToUint8DeathTest, ScaleMustBePositive) {
  const float value = 1.0f;
  uint8_t out;
  EXPECT_DEATH(QuantizeFloatsToUint8(&value, 1, 0, 0.0f, false, &out), "dequant_factor > 0.0");
  // NaN is rejected because the > comparison with NaN is false.
  EXPECT_DEATH(QuantizeFloatsToUint8(&value, 1, 0, std::nanf(""), false, &out),
               "dequant_factor > 0.0");
}

TEST(GatherTest, CopiesRowsAndRefusesIdsOutsideTheTable) {
  Matrix<int32_t> table(3, 2);
  table << 1, 2, 3, 4, 5, 6;
  Matrix<int32_t> dest;
  ASSERT_TRUE(Gather<int>(table, {2, 0, 2}, &dest));
  Matrix<int32_t> want(3, 2);
  want << 5, 6, 1, 2, 5, 6;
  EXPECT_EQ(dest, want);
  // The table has 3 rows, so id 3 is past the end; the first id was still copied.
  EXPECT_FALSE(Gather<int>(table, {0, 3}, &dest));
  EXPECT_FALSE(Gather<int>(table, {-1}, &dest));
  // An empty id list succeeds and leaves `dest` with zero rows.
  EXPECT_TRUE(Gather<int>(table, {}, &dest));
  EXPECT_EQ(dest.rows(), 0);
}

TEST(SoftmaxTest, EntryFarBelowTheOthersGetsExactlyZero) {
  Matrix<float> x(2, 3);
  // In row 0, exp(-1e30) underflows to 0, leaving the two zeros half each; row 1 is uniform.
  x << 0.0f, -1e30f, 0.0f, 1.0f, 1.0f, 1.0f;
  Matrix<float> probs;
  Softmax(x, &probs);
  EXPECT_EQ(probs(0, 1), 0.0f);
  EXPECT_FLOAT_EQ(probs(0, 0), 0.5f);
  EXPECT_FLOAT_EQ(probs(1, 2), 1.0f / 3);
}

TEST(EightBitIntGemmInt32Test, MatchesPlainSums) {
  std::mt19937 random(3);
  // Left bytes avoid 0 so that they are valid in narrow range too; right bytes span 0 to 254.
  std::uniform_int_distribution<int> byte(1, 255);
  const GemmContextPtr context = NewGemmContext();
  for (const bool narrow : {false, true}) {
    for (const bool with_bias : {false, true}) {
      const int rows = 13, cols = 5, depth = 37;
      std::vector<uint8_t> lhs(rows * depth), rhs(depth * cols);
      for (uint8_t& v : lhs) v = static_cast<uint8_t>(byte(random));
      for (uint8_t& v : rhs) v = static_cast<uint8_t>(byte(random) - 1);
      std::vector<int32_t> bias(rows);
      // Biases range from -127000 to 127000 in steps of 1000.
      for (int32_t& v : bias) v = byte(random) * 1000 - 128000;
      std::vector<int32_t> result(rows * cols);
      EightBitIntGemmInt32(rows, cols, depth, lhs.data(), -128, rhs.data(), -3,
                           with_bias ? bias.data() : nullptr, narrow, context.get(),
                           result.data());
      for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
          int32_t want = with_bias ? bias[i] : 0;
          for (int d = 0; d < depth; ++d) {
            // The left matrix is read row-major (rows x depth) and the right one column-major
            // (depth x cols).
            want += (lhs[i * depth + d] - 128) * (rhs[d + j * depth] - 3);
          }
          // The result is column-major: entry (i, j) sits at i + j * rows.
          ASSERT_EQ(result[i + j * rows], want) << i << " " << j << " narrow " << narrow;
        }
      }
    }
  }
}

TEST(EightBitIntGemmInt32Test, EmptyDepthGivesTheBias) {
  const GemmContextPtr context = NewGemmContext();
  const int32_t bias[2] = {7, -9};
  int32_t result[4];
  // With depth 0 each output is its row's bias, repeated in both columns.
  EightBitIntGemmInt32(2, 2, 0, nullptr, 0, nullptr, 0, bias, false, context.get(), result);
  EXPECT_THAT(result, ::testing::ElementsAre(7, -9, 7, -9));
}

// A layer of state width 1 without inputs: four gate units of one weight each.
class QuantLstmTest : public ::testing::Test {
 protected:
  static constexpr float kClampMin = -1.0f;
  static constexpr float kClampMax = 1.0f;

  void Run(const QuantLSTM& lstm, const Matrix<float>& prev_m, const Matrix<float>& prev_c,
           const Matrix<int32_t>* additive, const Vector* paddings, Matrix<float>* m,
           Matrix<float>* c) {
    const int batch = static_cast<int>(prev_m.rows());
    // Without inputs the step width is S = 1 and there are 4 gate sums per row, so B * 4 fits
    // every buffer.
    std::vector<uint8_t> quant(batch * 4);
    std::vector<int32_t> ints(batch * 4);
    std::vector<float> floats(batch * 4);
    lstm.Run(nullptr, nullptr, prev_m, prev_c, additive, paddings, kClampMin, kClampMax, m, c,
             quant.data(), ints.data(), floats.data(), context_.get());
  }

  // Arbitrary weight bytes; the tests below feed a zero or constant state so the expected values
  // do not need them.
  const uint8_t weights_[4] = {200, 10, 255, 90};
  GemmContextPtr context_ = NewGemmContext();
};

TEST_F(QuantLstmTest, GatesFollowTheirLayoutAndTheCellStateIsNotSquashed) {
  const QuantLSTM lstm(weights_, 1, 4, 128, 2.0f / 254, true);
  // A zero state quantises to the zero point, so the gate sums are the additive input alone.
  const Matrix<float> prev_m = Matrix<float>::Zero(1, 1);
  Matrix<float> prev_c(1, 1);
  prev_c << 0.8f;
  Matrix<int32_t> additive(1, 4);
  additive << 9000, -3000, 6000, 12000;
  // [-1, 1] in full range gives the input scale 2/255; times the weight scale 2/254 this converts
  // integer sums to floats.
  const float factor = (2.0f / 255) * (2.0f / 254);
  const float candidate = std::tanh(factor * 9000);
  const float input_gate = Sigmoid(factor * -3000);
  const float forget_gate = Sigmoid(factor * 6000);
  const float output_gate = Sigmoid(factor * 12000);
  // Only the cell state needs the upper clip; the output gate is below 1, so m = output_gate *
  // want_c stays in range.
  const float want_c = std::min(forget_gate * 0.8f + input_gate * candidate, 1.0f);
  Matrix<float> m, c;
  Run(lstm, prev_m, prev_c, &additive, nullptr, &m, &c);
  EXPECT_NEAR(c(0, 0), want_c, 1e-5);
  EXPECT_NEAR(m(0, 0), output_gate * want_c, 1e-5);
}

TEST_F(QuantLstmTest, PaddedRowKeepsItsStateExactly) {
  const QuantLSTM lstm(weights_, 1, 4, 128, 2.0f / 254, true);
  Matrix<float> prev_m(3, 1), prev_c(3, 1);
  prev_m << 0.3f, 0.3f, 0.3f;
  prev_c << -0.7f, -0.7f, -0.7f;
  Vector paddings(3);
  // Row 0 is padded; rows 1 and 2 get identical inputs, so they must agree if 0.5 is treated as no
  // padding.
  paddings << 1.0f, 0.5f, 0.0f;
  Matrix<int32_t> additive = Matrix<int32_t>::Constant(3, 4, 20000);
  Matrix<float> m, c;
  Run(lstm, prev_m, prev_c, &additive, &paddings, &m, &c);
  EXPECT_EQ(m(0, 0), 0.3f);
  EXPECT_EQ(c(0, 0), -0.7f);
  EXPECT_NE(c(1, 0), -0.7f) << "0.5 is not padding";
  EXPECT_EQ(m(1, 0), m(2, 0));
  EXPECT_EQ(c(1, 0), c(2, 0));
}

TEST_F(QuantLstmTest, WithoutInputsTheWeightsHaveOnlyStateColumns) {
  const QuantLSTM lstm(weights_, 1, 4, 128, 2.0f / 254, true);
  const Matrix<float> state = Matrix<float>::Zero(1, 1);
  std::vector<uint8_t> quant(8);
  std::vector<int32_t> ints(8);
  std::vector<float> floats(8);
  Matrix<float> m, c;
  // The layer was built with 1 weight column (state only), but an input makes the step width 2, so
  // the width CHECK stops the process.
  EXPECT_DEATH(lstm.Run(&state, nullptr, state, state, nullptr, nullptr, -1, 1, &m, &c,
                        quant.data(), ints.data(), floats.data(), context_.get()),
               "quant_w_trans_.cols\\(\\) == input_dim \\+ state_dim_");
}

TEST(QuantLstmVersusFloatLstmTest, AgreeOnDequantisedWeights) {
  const int state_dim = 3, input_dim = 3, batch = 2;
  std::mt19937 random(5);
  std::uniform_int_distribution<int> byte(1, 255);
  std::vector<uint8_t> w_trans(4 * state_dim * (input_dim + state_dim));
  for (uint8_t& v : w_trans) v = static_cast<uint8_t>(byte(random));
  const float w_scale = 2.0f / 254;
  Matrix<float> w(input_dim + state_dim, 4 * state_dim);
  for (int g = 0; g < 4 * state_dim; ++g) {
    for (int k = 0; k < input_dim + state_dim; ++k) {
      // Row g, column k of the transposed bytes becomes w(k, g), dequantised with zero point 128.
      w(k, g) = w_scale * (w_trans[g * (input_dim + state_dim) + k] - 128);
    }
  }
  const QuantLSTM quant_lstm(w_trans.data(), input_dim + state_dim, 4 * state_dim, 128, w_scale,
                             true);
  const LSTM float_lstm(w);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  Matrix<float> input(batch, input_dim), prev_m(batch, state_dim), prev_c(batch, state_dim);
  for (Matrix<float>* matrix : {&input, &prev_m, &prev_c}) {
    for (int i = 0; i < matrix->size(); ++i) matrix->data()[i] = value(random);
  }
  std::vector<uint8_t> quant(batch * 4 * state_dim);
  std::vector<int32_t> ints(batch * 4 * state_dim);
  // The buffer is sized for the float layer (B * (I + S) + B * 4S = 36 floats); it is reused
  // because the two calls run one after the other.
  std::vector<float> floats(batch * 8 * state_dim);
  const GemmContextPtr context = NewGemmContext();
  Matrix<float> quant_m, quant_c, float_m, float_c;
  quant_lstm.Run(&input, nullptr, prev_m, prev_c, nullptr, nullptr, -1, 1, &quant_m, &quant_c,
                 quant.data(), ints.data(), floats.data(), context.get());
  float_lstm.Run(&input, nullptr, prev_m, prev_c, nullptr, nullptr, -1, 1, &float_m, &float_c,
                 floats.data());
  // A 5 percent relative tolerance absorbs the error of quantising the inputs to bytes.
  EXPECT_TRUE(quant_m.isApprox(float_m, 0.05f)) << quant_m << "\nvs\n" << float_m;
  EXPECT_TRUE(quant_c.isApprox(float_c, 0.05f)) << quant_c << "\nvs\n" << float_c;
}

TEST(AdditiveAttenTest, OnePositionGetsTheWholeWeight) {
  const AdditiveAtten atten(Matrix<float>::Identity(2, 2), Matrix<float>::Identity(2, 2),
                            Vector::Ones(2));
  Matrix<float> keys(1, 2), values(1, 2), queries(1, 2);
  keys << 0.2f, -0.4f;
  values << 3.0f, -5.0f;
  queries << 1.0f, 2.0f;
  const Matrix<float> paddings = Matrix<float>::Zero(1, 1);
  Matrix<float> context, probs;
  std::vector<float> buffer(16);
  atten.Attend(keys, values, queries, paddings, &context, &probs, buffer.data());
  // With a single position the softmax is exp(0)/exp(0), exactly 1, so the context equals the
  // value row exactly.
  EXPECT_EQ(probs(0, 0), 1.0f);
  EXPECT_EQ(context, values);
}

TEST(AdditiveAttenTest, PaddedPositionsGetNoWeightAndSentencesStaySeparate) {
  // Two sentences, three positions; sentence 1 has only its first position.
  const AdditiveAtten atten(Matrix<float>::Identity(1, 1), Matrix<float>::Identity(1, 1),
                            Vector::Ones(1));
  Matrix<float> keys(6, 1), values(6, 1), queries(2, 1);
  keys << 0.1f, 0.9f, 0.2f, 0.8f, 0.3f, 0.7f;  // row t*B + b
  values << 1, 2, 3, 10, 20, 30;               // row b*L + t
  queries << 0.0f, 0.0f;
  Matrix<float> paddings(3, 2);
  // Padding (t, b): sentence 1 has positions 1 and 2 padded.
  paddings << 0, 0, 0, 1, 0, 1;
  Matrix<float> context, probs;
  // Q*B*H = 2, L*Q*B*H = 6 and 2*L*Q*B = 12 floats.
  std::vector<float> buffer(2 + 6 + 12);
  atten.Attend(keys, values, queries, paddings, &context, &probs, buffer.data());
  EXPECT_EQ(probs(1, 0), 1.0f);
  EXPECT_EQ(probs(1, 1), 0.0f);
  EXPECT_EQ(probs(1, 2), 0.0f);
  EXPECT_EQ(context(1, 0), 10.0f);
  // Zero queries project to zero, so each score is tanh(key) for the keys 0.1, 0.2 and 0.3 of
  // sentence 0.
  const float e0 = std::exp(std::tanh(0.1f)), e1 = std::exp(std::tanh(0.2f)),
              e2 = std::exp(std::tanh(0.3f));
  EXPECT_NEAR(context(0, 0), (1 * e0 + 2 * e1 + 3 * e2) / (e0 + e1 + e2), 1e-5);
}

}  // namespace
}  // namespace nmt
}  // namespace nlp
