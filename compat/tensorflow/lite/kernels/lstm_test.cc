/*
 * Checks the UNIDIRECTIONAL_SEQUENCE_LSTM kernel against a double-precision reference cell written
 * here. MakeWeights builds per-gate matrices and biases. RunLstm builds a one-op model from them
 * and runs a whole sequence in one Invoke; the weight matrices are float, or int8 with their
 * dequantised values handed back. ReferenceLstm replays the same sequence step by step. Each test
 * compares the two outputs, giving the reference the weights the model actually holds so that the
 * tolerance covers only the kernel's own arithmetic.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "gtest/gtest.h"
#include "tensorflow/lite/kernels/test_util.h"

namespace tflite {
namespace {

using testing::ExpectNear;
using testing::OpModel;
using testing::Quant;
using testing::Values;

constexpr int kBatches = 2, kSteps = 5, kInputs = 3, kCells = 4;

// Gate index g runs input, forget, cell, output in input, recurrent and bias. Peephole index p
// runs input, forget, output. The reference treats an empty peephole as zero, and RunLstm leaves
// it out of the model.
struct Weights {
  std::vector<float> input[4];      // [cells, inputs] per gate: input, forget, cell, output
  std::vector<float> recurrent[4];  // [cells, cells]
  std::vector<float> bias[4];
  std::vector<float> peephole[3];   // [cells] per gate: input, forget, output; or empty
  bool coupled = false;             // no input gate: it is 1 - forget
  float cell_clip = 0;              // 0: none
};

Weights MakeWeights() {
  Weights w;
  // Each Values call gets a different last argument per gate and per matrix kind (100+g, 200+g,
  // 300+g). Peepholes, coupling and clipping stay off for the tests to turn on.
  for (int g = 0; g < 4; ++g) {
    w.input[g] = Values(kCells * kInputs, -0.6f, 0.6f, 100 + g);
    w.recurrent[g] = Values(kCells * kCells, -0.6f, 0.6f, 200 + g);
    w.bias[g] = Values(kCells, -0.3f, 0.3f, 300 + g);
  }
  return w;
}

double Sigmoid(double x) { return 1 / (1 + std::exp(-x)); }

// A step-by-step reference cell over batch-major input [batch, time, inputs].
std::vector<float> ReferenceLstm(const Weights& w, const std::vector<float>& x) {
  std::vector<float> out(kBatches * kSteps * kCells);
  for (int b = 0; b < kBatches; ++b) {
    // Hidden and cell state restart at zero for each batch row, so the rows are independent
    // sequences.
    std::vector<double> h(kCells, 0), c(kCells, 0);
    for (int t = 0; t < kSteps; ++t) {
      const float* in = &x[(b * kSteps + t) * kInputs];
      double gates[4][kCells];
      // All four pre-activations use the previous step's h, so they are computed before any state
      // changes. Row j of each matrix holds cell j's weights.
      for (int g = 0; g < 4; ++g) {
        for (int j = 0; j < kCells; ++j) {
          double sum = w.bias[g][j];
          for (int k = 0; k < kInputs; ++k) sum += w.input[g][j * kInputs + k] * in[k];
          for (int k = 0; k < kCells; ++k) sum += w.recurrent[g][j * kCells + k] * h[k];
          gates[g][j] = sum;
        }
      }
      for (int j = 0; j < kCells; ++j) {
        const auto peephole = [&](int p) {
          return w.peephole[p].empty() ? 0.0 : double{w.peephole[p][j]};
        };
        // The forget and input peepholes read c[j] before this step updates it. The output gate
        // below reads the updated, clipped value.
        const double forget = Sigmoid(gates[1][j] + peephole(1) * c[j]);
        // With coupling the input gate is 1 - forget, so input[0], recurrent[0], bias[0] and
        // peephole[0] are never read.
        const double in = w.coupled ? 1 - forget : Sigmoid(gates[0][j] + peephole(0) * c[j]);
        c[j] = forget * c[j] + in * std::tanh(gates[2][j]);
        // Clipping to [-cell_clip, cell_clip] happens before h is formed. For example, with a clip
        // of 0.3 a cell value of 0.45 becomes 0.3, and h uses tanh(0.3).
        if (w.cell_clip > 0) {
          c[j] = std::min<double>(w.cell_clip, std::max<double>(-w.cell_clip, c[j]));
        }
        h[j] = Sigmoid(gates[3][j] + peephole(2) * c[j]) * std::tanh(c[j]);
        // The output keeps the input's batch-major layout: [batch, time, cells].
        out[(b * kSteps + t) * kCells + j] = static_cast<float>(h[j]);
      }
    }
  }
  return out;
}

// Builds the LSTM with float or int8 (symmetric, per tensor) weight matrices; `dequantised`
// receives the weights the model really holds.
std::vector<float> RunLstm(bool hybrid, const Weights& w, const std::vector<float>& x,
                           Weights* dequantised) {
  *dequantised = w;
  OpModel m;
  // The operator has 24 input slots, and a slot left at -1 stays absent. This is how the coupled
  // input gate, missing peepholes and the unused optional slots are left out. Filled here: 0
  // sequence, 1-4 input weights, 5-8 recurrent weights, 9-11 peepholes, 12-15 biases, 18-19 state
  // variables.
  std::vector<int> inputs(24, -1);
  inputs[0] = m.Input(TensorType_FLOAT32, {kBatches, kSteps, kInputs});
  auto matrix = [&](const std::vector<float>& values, std::vector<float>* held,
                    std::vector<int> shape) {
    if (!hybrid) return m.Const(TensorType_FLOAT32, shape, values);
    // The symmetric per-tensor scale maps the largest magnitude to ±127. Example: a largest value
    // of 0.6 gives scale 0.6/127 ≈ 0.004724. A weight of -0.45 divides to about -95.25, rounds to
    // -95, and is held as about -0.4488.
    float max = 0;
    for (float v : values) max = std::max(max, std::fabs(v));
    const float scale = max / 127;
    std::vector<int8_t> q(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      q[i] = static_cast<int8_t>(std::lround(values[i] / scale));
      (*held)[i] = q[i] * scale;
    }
    return m.Const(TensorType_INT8, shape, q, Quant(scale, 0));
  };
  // A coupled cell starts at gate 1, so the input-gate weights and bias stay absent. Only the
  // matrices are overwritten in `dequantised`; biases and peepholes stay as given.
  for (int g = w.coupled ? 1 : 0; g < 4; ++g) {
    inputs[1 + g] = matrix(w.input[g], &dequantised->input[g], {kCells, kInputs});
    inputs[5 + g] = matrix(w.recurrent[g], &dequantised->recurrent[g], {kCells, kCells});
    inputs[12 + g] = m.Const(TensorType_FLOAT32, {kCells}, w.bias[g]);
  }
  for (int p = 0; p < 3; ++p) {
    if (!w.peephole[p].empty()) {
      inputs[9 + p] = m.Const(TensorType_FLOAT32, {kCells}, w.peephole[p]);
    }
  }
  // These are the output-state and cell-state variables, each [batches, cells], carried across the
  // time steps within one Invoke.
  inputs[18] = m.Variable(TensorType_FLOAT32, {kBatches, kCells});
  inputs[19] = m.Variable(TensorType_FLOAT32, {kBatches, kCells});
  int out = m.Output(TensorType_FLOAT32);
  // cell_clip goes into the options, where 0 means no clipping, as in the Weights field. tanh is
  // the activation, matching std::tanh in the reference.
  m.Op(BuiltinOperator_UNIDIRECTIONAL_SEQUENCE_LSTM, inputs, {out},
       BuiltinOptions_UnidirectionalSequenceLSTMOptions, [&w](flatbuffers::FlatBufferBuilder& b) {
         return CreateUnidirectionalSequenceLSTMOptions(b, ActivationFunctionType_TANH,
                                                        w.cell_clip)
             .Union();
       });
  EXPECT_TRUE(m.Build()) << m.errors();
  m.SetFloat(0, x);
  EXPECT_TRUE(m.Invoke()) << m.errors();
  EXPECT_EQ(m.Shape(0), (std::vector<int>{kBatches, kSteps, kCells}));
  return m.GetFloat(0);
}

TEST(UnidirectionalSequenceLstmTest, FloatMatchesReferenceCellOverFiveSteps) {
  const Weights w = MakeWeights();
  const std::vector<float> x = Values(kBatches * kSteps * kInputs, -1, 1, 7);
  Weights held;
  // On the float path `held` is a plain copy of w, so the reference uses the original weights.
  const std::vector<float> out = RunLstm(false, w, x, &held);
  ExpectNear(out, ReferenceLstm(w, x), 1e-5f);
}

TEST(UnidirectionalSequenceLstmTest, HybridMatchesReferenceCellOnItsWeights) {
  const Weights w = MakeWeights();
  const std::vector<float> x = Values(kBatches * kSteps * kInputs, -1, 1, 8);
  Weights held;
  // `held` now holds the dequantised matrices, so the reference below uses exactly the weights the
  // kernel multiplies by.
  const std::vector<float> out = RunLstm(true, w, x, &held);
  // Inputs and state are quantised to 8 bits per step inside the products.
  ExpectNear(out, ReferenceLstm(held, x), 0.02f);
}

// Peepholes on every gate, then a coupled input gate (no input gate weights; its peephole
// unused), with a cell clip that binds.
TEST(UnidirectionalSequenceLstmTest, PeepholesCoupledInputGateAndCellClipMatchReference) {
  for (const bool coupled : {false, true}) {
    SCOPED_TRACE(coupled ? "coupled" : "peepholes");
    Weights w = MakeWeights();
    // The coupled case leaves peephole 0 empty, since it would be unused.
    for (int p = coupled ? 1 : 0; p < 3; ++p) w.peephole[p] = Values(kCells, -0.8f, 0.8f, 400 + p);
    w.coupled = coupled;
    w.cell_clip = 0.3f;
    // Biases between 0.5 and 1.5 on all four gates raise every pre-activation, which pushes the
    // cell state toward the 0.3 clip over the five steps.
    for (std::vector<float>& bias : w.bias) bias = Values(kCells, 0.5f, 1.5f, 500);
    const std::vector<float> x = Values(kBatches * kSteps * kInputs, -1, 1, 9);
    Weights held;
    const std::vector<float> out = RunLstm(false, w, x, &held);
    ExpectNear(out, ReferenceLstm(w, x), 1e-5f);
  }
}

}  // namespace
}  // namespace tflite
