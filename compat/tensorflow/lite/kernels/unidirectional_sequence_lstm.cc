// UNIDIRECTIONAL_SEQUENCE_LSTM, float32 and hybrid (int8 weight matrices with float32
// activations). Inputs, in order: 0 input [time, batch, in] (time_major) or [batch, time, in];
// input-to-{input, forget, cell, output} weights (1-4; the input gate's are optional, leaving a
// coupled input gate, 1 - forget); recurrent-to-{input, forget, cell, output} weights (5-8);
// optional peephole weights cell-to-{input, forget, output} (9-11); gate biases (12-15, the input
// gate's optional); optional projection weights and bias (16, 17); the output and cell state
// variables (18, 19). Layer-normalisation inputs (20-23), if present, must be omitted (-1).
//
// Per step: i = σ(Wi x + Ri h + pi ∘ c + bi), f = σ(Wf x + Rf h + pf ∘ c + bf),
// g = act(Wc x + Rc h + bc), c = clip(f ∘ c + i ∘ g), o = σ(Wo x + Ro h + po ∘ c + bo),
// h = clip(P (o ∘ act(c)) + bp) with a projection, o ∘ act(c) without.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "tensorflow/lite/c/builtin_op_data.h"
#include "tensorflow/lite/c/common.h"
#include "tensorflow/lite/kernels/builtin_op_kernels.h"
#include "tensorflow/lite/kernels/kernel_util.h"
#include "tensorflow/lite/kernels/matmul_util.h"
#include "tensorflow/lite/kernels/softmax_rows.h"

namespace tflite {
namespace ops {
namespace builtin {
namespace lstm {
namespace {

constexpr int kInput = 0;
constexpr int kInputWeights = 1;      // 1..4: input, forget, cell, output gates
constexpr int kRecurrentWeights = 5;  // 5..8
constexpr int kPeephole = 9;          // 9..11: input, forget, output gates
constexpr int kBias = 12;             // 12..15
constexpr int kProjectionWeights = 16;
constexpr int kProjectionBias = 17;
constexpr int kOutputState = 18;
constexpr int kCellState = 19;
// Inputs 20 to 23 exist only on a 24-input node; Prepare rejects any that is not omitted.
constexpr int kFirstLayerNorm = 20;

// The order matches the offsets from kInputWeights, kRecurrentWeights and kBias and the index of
// OpData::gates; peephole vectors skip the cell gate, so peephole[2] belongs to the output gate.
enum Gate { kInputGate = 0, kForgetGate, kCellGate, kOutputGate };

// Per weight matrix, by input index: int8 scales and zero points, and the matrix packed for the
// products (in Prepare when it is a constant, else on each Eval).
struct OpData {
  // Arrays of 17 indexed directly by input index; only int8 weight matrices get scales and zero
  // points, one per row.
  std::vector<float> scales[kProjectionWeights + 1];
  std::vector<int32_t> zero_points[kProjectionWeights + 1];
  PackedWeights packed[kProjectionWeights + 1];
  // True when the matrix was packed once in Prepare; false makes Product repack it from the tensor
  // on every use.
  bool packed_constant[kProjectionWeights + 1] = {};
  ProductContext product;
  // Eval's scratch, kept across calls: gate sums, the step's input rows, the cell outputs and the
  // dequantised peephole weights.
  std::vector<float> gates[4];
  // The step's input rows gathered into [batches, input_size] from either layout.
  std::vector<float> x;
  // o ∘ act(c) per row, [batches, cells], before any projection.
  std::vector<float> m;
  // Refilled on each Eval; empty when that peephole is absent.
  std::vector<float> peephole[3];
};

// One OpData per node, deleted by Free; the init buffer is not read.
void* Init(TfLiteContext*, const char*, size_t) { return new OpData; }
void Free(TfLiteContext*, void* buffer) { delete static_cast<OpData*>(buffer); }

// Null both for an index past the node's input count and for an omitted (-1) input, so 20-input
// and 24-input nodes are handled alike.
const TfLiteTensor* Optional(TfLiteContext* context, TfLiteNode* node, int index) {
  return index < NumInputs(node) ? GetOptionalInputTensor(context, node, index) : nullptr;
}

// Packs a [rows, cols] weight tensor in its own element type; anything but int8 goes as float,
// which Prepare's type checks limit to float32.
void PackMatrix(const TfLiteTensor* w, PackedWeights* packed) {
  const int rows = SizeOfDimension(w, 0);
  const int cols = SizeOfDimension(w, 1);
  if (w->type == kTfLiteInt8) {
    packed->Pack(WeightSource<int8_t>{w->data.int8, cols, 1}, rows, cols);
  } else {
    packed->Pack(WeightSource<float>{w->data.f, cols, 1}, rows, cols);
  }
}

// Checks a weight matrix [rows, cols] of the node's weight type and packs it when constant.
TfLiteStatus CheckMatrix(TfLiteContext* context, TfLiteNode* node, OpData* data, int index,
                         TfLiteType weight_type, int rows, int cols) {
  // Required here: an omitted input gives null and fails.
  const TfLiteTensor* w = GetInput(context, node, index);
  TF_LITE_ENSURE(context, w != nullptr);
  TF_LITE_ENSURE_TYPES_EQ(context, w->type, weight_type);
  TF_LITE_ENSURE_EQ(context, NumDimensions(w), 2);
  TF_LITE_ENSURE_EQ(context, SizeOfDimension(w, 0), rows);
  TF_LITE_ENSURE_EQ(context, SizeOfDimension(w, 1), cols);
  if (weight_type == kTfLiteInt8) {
    // Per-channel along dimension 0 gives one scale and zero point per row, kept by input index
    // for Product.
    TF_LITE_ENSURE_OK(context, GetChannelQuantization(context, w, 0, &data->scales[index],
                                                      &data->zero_points[index]));
  }
  // Constancy is decided once; a matrix fed at run time is repacked by every Product call instead.
  data->packed_constant[index] = IsConstantTensor(w);
  if (data->packed_constant[index]) PackMatrix(w, &data->packed[index]);
  return kTfLiteOk;
}

TfLiteStatus CheckVector(TfLiteContext* context, const TfLiteTensor* t, int size, bool int8_ok) {
  // Biases must be float32; only peepholes may be int8, and then with one scale for the whole
  // vector.
  TF_LITE_ENSURE(context, t->type == kTfLiteFloat32 || (int8_ok && t->type == kTfLiteInt8));
  TF_LITE_ENSURE_EQ(context, NumDimensions(t), 1);
  TF_LITE_ENSURE_EQ(context, SizeOfDimension(t, 0), size);
  if (t->type == kTfLiteInt8) TF_LITE_ENSURE_OK(context, CheckPerTensorQuantization(context, t));
  return kTfLiteOk;
}

// Validates the node and sizes the output; Eval checks nothing again, so every shape it relies on
// is fixed here. batches and max_time come from the input by time_major, cells from the forget
// gate's input weights, outputs from the projection's rows or else cells.
TfLiteStatus Prepare(TfLiteContext* context, TfLiteNode* node) {
  auto* data = static_cast<OpData*>(node->user_data);
  const auto* params =
      static_cast<const TfLiteUnidirectionalSequenceLSTMParams*>(node->builtin_data);
  TF_LITE_ENSURE(context, params != nullptr && data != nullptr);
  TF_LITE_ENSURE(context, NumInputs(node) == 20 || NumInputs(node) == 24);
  TF_LITE_ENSURE_EQ(context, NumOutputs(node), 1);
  // A non-negative tensor index marks a layer-normalisation input as present.
  for (int i = kFirstLayerNorm; i < NumInputs(node); ++i) {
    if (node->inputs->data[i] >= 0) {
      TF_LITE_KERNEL_LOG(context, "UNIDIRECTIONAL_SEQUENCE_LSTM: layer normalisation is not "
                                  "supported.");
      return kTfLiteError;
    }
  }
  if (params->diagonal_recurrent_tensors) {
    TF_LITE_KERNEL_LOG(context, "UNIDIRECTIONAL_SEQUENCE_LSTM: diagonal recurrent weights are "
                                "not supported.");
    return kTfLiteError;
  }
  TF_LITE_ENSURE(context, params->activation == kTfLiteActTanh ||
                              params->activation == kTfLiteActSigmoid ||
                              params->activation == kTfLiteActRelu ||
                              params->activation == kTfLiteActRelu6 ||
                              params->activation == kTfLiteActNone);
  // Zero disables clipping (see Clip), so only negatives are refused.
  TF_LITE_ENSURE(context, params->cell_clip >= 0 && params->proj_clip >= 0);
  const TfLiteTensor* input;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, kInput, &input));
  TF_LITE_ENSURE_OK(context, GetOutputSafe(context, node, 0, &output));
  TF_LITE_ENSURE_TYPES_EQ(context, input->type, kTfLiteFloat32);
  TF_LITE_ENSURE_TYPES_EQ(context, output->type, kTfLiteFloat32);
  TF_LITE_ENSURE_EQ(context, NumDimensions(input), 3);
  // E.g. batch-major [4, 10, 8] gives max_time 10, batches 4 and input_size 8.
  const int max_time = SizeOfDimension(input, params->time_major ? 0 : 1);
  const int batches = SizeOfDimension(input, params->time_major ? 1 : 0);
  const int input_size = SizeOfDimension(input, 2);

  const TfLiteTensor* forget_weights;
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, kInputWeights + 1, &forget_weights));
  // The forget gate's input weights are never optional, so their type sets the weight type every
  // other matrix must share.
  const TfLiteType weight_type = forget_weights->type;
  TF_LITE_ENSURE(context, weight_type == kTfLiteFloat32 || weight_type == kTfLiteInt8);
  TF_LITE_ENSURE_EQ(context, NumDimensions(forget_weights), 2);
  const int cells = SizeOfDimension(forget_weights, 0);
  const TfLiteTensor* projection = Optional(context, node, kProjectionWeights);
  // Without a projection the cell outputs are the output state, so recurrent weights have cells
  // columns and the output is cells wide.
  int outputs = cells;
  if (projection != nullptr) {
    TF_LITE_ENSURE_EQ(context, NumDimensions(projection), 2);
    outputs = SizeOfDimension(projection, 0);
    TF_LITE_ENSURE_OK(context, CheckMatrix(context, node, data, kProjectionWeights, weight_type,
                                           outputs, cells));
  }
  // A coupled input gate needs its recurrent weights and bias omitted too, since Eval derives that
  // gate from the forget gate.
  const bool coupled = Optional(context, node, kInputWeights) == nullptr;
  if (coupled) {
    TF_LITE_ENSURE(context, Optional(context, node, kRecurrentWeights) == nullptr);
    TF_LITE_ENSURE(context, Optional(context, node, kBias) == nullptr);
  }
  // Each present gate needs W [cells, input_size], R [cells, outputs] and a float32 bias of cells.
  for (int gate = coupled ? 1 : 0; gate < 4; ++gate) {
    TF_LITE_ENSURE_OK(context, CheckMatrix(context, node, data, kInputWeights + gate,
                                           weight_type, cells, input_size));
    TF_LITE_ENSURE_OK(context, CheckMatrix(context, node, data, kRecurrentWeights + gate,
                                           weight_type, cells, outputs));
    const TfLiteTensor* bias = GetInput(context, node, kBias + gate);
    TF_LITE_ENSURE(context, bias != nullptr);
    TF_LITE_ENSURE_OK(context, CheckVector(context, bias, cells, /*int8_ok=*/false));
  }
  for (int p = 0; p < 3; ++p) {
    const TfLiteTensor* peephole = Optional(context, node, kPeephole + p);
    if (peephole == nullptr) continue;
    // No input-gate peephole without an input gate.
    TF_LITE_ENSURE(context, !(coupled && p == 0));
    TF_LITE_ENSURE_OK(context, CheckVector(context, peephole, cells, /*int8_ok=*/true));
  }
  if (const TfLiteTensor* bias = Optional(context, node, kProjectionBias)) {
    // A projection bias needs projection weights; its length is outputs.
    TF_LITE_ENSURE(context, projection != nullptr);
    TF_LITE_ENSURE_OK(context, CheckVector(context, bias, outputs, /*int8_ok=*/false));
  }
  const TfLiteTensor* output_state;
  const TfLiteTensor* cell_state;
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, kOutputState, &output_state));
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, kCellState, &cell_state));
  for (const TfLiteTensor* state : {output_state, cell_state}) {
    TF_LITE_ENSURE_TYPES_EQ(context, state->type, kTfLiteFloat32);
    // Eval writes the states in place, so they must not be constant.
    TF_LITE_ENSURE(context, !IsConstantTensor(state));
  }
  // Only element counts are checked: batches 4 with outputs 16 needs 64 elements, in any shape.
  TF_LITE_ENSURE_EQ(context, NumElements(output_state), int64_t{batches} * outputs);
  TF_LITE_ENSURE_EQ(context, NumElements(cell_state), int64_t{batches} * cells);

  TfLiteIntArray* shape = TfLiteIntArrayCopy(input->dims);
  if (shape == nullptr) return kTfLiteError;
  // The output keeps the input's layout with the last dimension set to outputs, e.g. [10, 4, 8]
  // with 16 outputs becomes [10, 4, 16].
  shape->data[2] = outputs;
  (void)max_time;
  return context->ResizeTensor(context, output, shape);
}

// out[b, :] += W in[b, :] for a float or int8 weight matrix.
void Product(OpData* data, const TfLiteTensor* w, int index, const float* in, int batches,
             float* out) {
  // A non-constant matrix is repacked here once per time step.
  if (!data->packed_constant[index]) PackMatrix(w, &data->packed[index]);
  // Both paths add into out, which is why Eval fills it with the bias or zeros first; int8 uses
  // the per-row scales and zero points from Prepare.
  if (w->type == kTfLiteInt8) {
    HybridProduct(&data->product, data->packed[index], data->scales[index].data(),
                  data->zero_points[index].data(), in, batches, out);
  } else {
    AccumulateFloatProduct(data->packed[index], in, batches, out);
  }
}

void Dequantized(const TfLiteTensor* t, std::vector<float>* values) {
  values->clear();
  // An absent tensor leaves the vector empty, which AddPeephole treats as no peephole.
  if (t == nullptr) return;
  values->resize(NumElements(t));
  DequantizeToFloat(t, values->data());
}

// gate[b, j] += peephole[j] * cell[b, j], when the peephole is there.
void AddPeephole(const std::vector<float>& peephole, const float* cell, int batches, int cells,
                 float* gate) {
  if (peephole.empty()) return;
  for (int b = 0; b < batches; ++b) {
    for (int j = 0; j < cells; ++j) {
      // The peephole is shared by all batches: with 3 cells, b = 1 and j = 2 read cell[5] and
      // peephole[2].
      const int64_t k = int64_t{b} * cells + j;
      gate[k] += peephole[j] * cell[k];
    }
  }
}

// The cell activation over `count` values in place (tanh vectorised).
void Activate(TfLiteFusedActivation activation, bool tanh, float* values, int64_t count) {
  // tanh takes the vectorised path; other activations are applied value by value.
  if (tanh) {
    TanhValues(values, count);
    return;
  }
  for (int64_t k = 0; k < count; ++k) values[k] = ActivationFunction(activation, values[k]);
}

// A limit of 0 leaves x unchanged; limit 3 maps 5 to 3 and -5 to -3.
float Clip(float x, float limit) { return limit > 0 ? std::min(limit, std::max(-limit, x)) : x; }

// Runs the time steps in order, reading h and c from the state tensors and writing them back in
// place, so each Invoke continues from the previous one's final state. Within a step all gate
// products use the old h, and h is overwritten only once the new cell output is ready.
TfLiteStatus Eval(TfLiteContext* context, TfLiteNode* node) {
  auto* data = static_cast<OpData*>(node->user_data);
  const auto* params =
      static_cast<const TfLiteUnidirectionalSequenceLSTMParams*>(node->builtin_data);
  const TfLiteTensor* input = GetInput(context, node, kInput);
  TfLiteTensor* output = GetOutput(context, node, 0);
  // The state inputs are written through const_cast; Prepare refused constant states.
  auto* output_state = const_cast<TfLiteTensor*>(GetInput(context, node, kOutputState));
  auto* cell_state = const_cast<TfLiteTensor*>(GetInput(context, node, kCellState));
  const int max_time = SizeOfDimension(input, params->time_major ? 0 : 1);
  const int batches = SizeOfDimension(input, params->time_major ? 1 : 0);
  const int input_size = SizeOfDimension(input, 2);
  const TfLiteTensor* forget_weights = GetInput(context, node, kInputWeights + 1);
  const int cells = SizeOfDimension(forget_weights, 0);
  const TfLiteTensor* projection = Optional(context, node, kProjectionWeights);
  const TfLiteTensor* projection_bias = Optional(context, node, kProjectionBias);
  const int outputs = projection != nullptr ? SizeOfDimension(projection, 0) : cells;
  const bool coupled = Optional(context, node, kInputWeights) == nullptr;
  std::vector<float>* peephole = data->peephole;
  for (int p = 0; p < 3; ++p) Dequantized(Optional(context, node, kPeephole + p), &peephole[p]);

  float* h = output_state->data.f;
  float* c = cell_state->data.f;
  std::vector<float>* gates = data->gates;
  // In coupled mode gates[0] gets no product; it is overwritten with 1 - f below.
  for (int gate = 0; gate < 4; ++gate) gates[gate].resize(static_cast<size_t>(batches) * cells);
  std::vector<float>& x = data->x;
  std::vector<float>& m = data->m;
  x.resize(static_cast<size_t>(batches) * input_size);
  m.resize(static_cast<size_t>(batches) * cells);
  for (int t = 0; t < max_time; ++t) {
    // The step's input rows, [batch, input_size].
    for (int b = 0; b < batches; ++b) {
      // Time-major row t * batches + b, else b * max_time + t: batch-major with max_time 10, b =
      // 2, t = 3 is row 23, starting at float 23 * input_size.
      const int64_t row = params->time_major ? int64_t{t} * batches + b : int64_t{b} * max_time + t;
      std::memcpy(&x[static_cast<size_t>(b) * input_size], input->data.f + row * input_size,
                  input_size * sizeof(float));
    }
    // Bias first, then both products add onto it; h still holds the previous step's output here.
    for (int gate = coupled ? 1 : 0; gate < 4; ++gate) {
      const TfLiteTensor* bias = GetInput(context, node, kBias + gate);
      for (int b = 0; b < batches; ++b) {
        std::memcpy(&gates[gate][static_cast<size_t>(b) * cells], bias->data.raw_const,
                    cells * sizeof(float));
      }
      Product(data, GetInput(context, node, kInputWeights + gate), kInputWeights + gate,
              x.data(), batches, gates[gate].data());
      Product(data, GetInput(context, node, kRecurrentWeights + gate), kRecurrentWeights + gate,
              h, batches, gates[gate].data());
    }
    // The cell, gate by gate over all rows so that the sigmoids and tanh run vectorised.
    const int64_t count = int64_t{batches} * cells;
    const bool tanh = params->activation == kTfLiteActTanh;
    float* forget = gates[kForgetGate].data();
    float* in_gate = gates[kInputGate].data();
    float* candidate = gates[kCellGate].data();
    float* out_gate = gates[kOutputGate].data();
    // The forget and input peepholes read c before its update, the output peephole after it, as in
    // the step formulas.
    AddPeephole(peephole[1], c, batches, cells, forget);
    LogisticValues(forget, count);
    if (coupled) {
      // Coupled: i = 1 - f, taken after f's sigmoid.
      for (int64_t k = 0; k < count; ++k) in_gate[k] = 1.0f - forget[k];
    } else {
      AddPeephole(peephole[0], c, batches, cells, in_gate);
      LogisticValues(in_gate, count);
    }
    Activate(params->activation, tanh, candidate, count);
    for (int64_t k = 0; k < count; ++k) {
      c[k] = Clip(forget[k] * c[k] + in_gate[k] * candidate[k], params->cell_clip);
    }
    AddPeephole(peephole[2], c, batches, cells, out_gate);
    LogisticValues(out_gate, count);
    // m gets a copy so that c keeps the clipped, unactivated cell state for the next step.
    std::copy(c, c + count, m.begin());
    Activate(params->activation, tanh, m.data(), count);
    for (int64_t k = 0; k < count; ++k) m[k] *= out_gate[k];
    // Each h row starts from the projection bias or zeros, then takes P m and is clipped by
    // proj_clip.
    if (projection != nullptr) {
      for (int b = 0; b < batches; ++b) {
        float* row = h + static_cast<int64_t>(b) * outputs;
        if (projection_bias != nullptr) {
          std::memcpy(row, projection_bias->data.raw_const, outputs * sizeof(float));
        } else {
          std::fill(row, row + outputs, 0.0f);
        }
      }
      Product(data, projection, kProjectionWeights, m.data(), batches, h);
      for (int64_t i = 0; i < int64_t{batches} * outputs; ++i) h[i] = Clip(h[i], params->proj_clip);
    } else {
      // Without a projection outputs equals cells, so m and h have the same size.
      std::copy(m.begin(), m.end(), h);
    }
    // Each row of h goes to the output at the same row index the input row came from, outputs
    // wide.
    for (int b = 0; b < batches; ++b) {
      const int64_t row = params->time_major ? int64_t{t} * batches + b : int64_t{b} * max_time + t;
      std::memcpy(output->data.f + row * outputs, h + static_cast<int64_t>(b) * outputs,
                  outputs * sizeof(float));
    }
  }
  return kTfLiteOk;
}

}  // namespace
}  // namespace lstm

TfLiteRegistration* Register_UNIDIRECTIONAL_SEQUENCE_LSTM() {
  // Init and Free own the per-node OpData.
  static TfLiteRegistration registration = {lstm::Init, lstm::Free, lstm::Prepare, lstm::Eval,
                                            nullptr, 0, nullptr, 0, nullptr, nullptr, 0};
  return &registration;
}

}  // namespace builtin
}  // namespace ops
}  // namespace tflite
