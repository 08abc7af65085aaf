// Fuzz target: the bytes describe a one-operator model (operator, tensor types, shapes,
// quantisation, options, constant and input data), written with the model writer, then built,
// allocated and invoked. Errors are the expected answer to bad combinations; any crash or
// out-of-bounds access is a finding.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tensorflow/lite/c/common.h"
#include "tensorflow/lite/core/api/error_reporter.h"
#include "tensorflow/lite/interpreter.h"
#include "tensorflow/lite/interpreter_builder.h"
#include "tensorflow/lite/kernels/register.h"
#include "tensorflow/lite/model_builder.h"
#include "tensorflow/lite/testing/model_writer.h"

namespace tflite {
namespace {

// Drops every message, so the many models that are rejected produce no output.
class SilentReporter : public ErrorReporter {
 public:
  int Report(const char*, va_list) override { return 0; }
  using ErrorReporter::Report;
};

// Reads the fuzz bytes in order; zeros once they run out.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // Past the end of the data each draw returns 0, so any input length, including empty, yields a
  // complete model.
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // A value in [0, n).
  int Below(int n) { return Byte() % n; }
  // A small signed value in [-limit, limit].
  int Small(int limit) { return Below(2 * limit + 1) - limit; }
  // Only the low bit of the byte is used.
  bool Flag() { return Byte() & 1; }
  std::string Bytes(size_t n) {
    std::string out(n, '\0');
    for (char& c : out) c = static_cast<char>(Byte());
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// The valid input count is [min_inputs, max_inputs], and Run draws between 1 and max_outputs
// outputs.
struct OpSpec {
  BuiltinOperator op;
  BuiltinOptions options;
  int min_inputs;
  int max_inputs;
  int max_outputs;
};

// The operators the fuzzer can build. The input ranges cover optional inputs: a fully connected
// node gets 2 or 3 inputs and the LSTM gets 20 to 24.
constexpr OpSpec kOps[] = {
    {BuiltinOperator_ADD, BuiltinOptions_AddOptions, 2, 2, 1},
    {BuiltinOperator_SUB, BuiltinOptions_SubOptions, 2, 2, 1},
    {BuiltinOperator_MUL, BuiltinOptions_MulOptions, 2, 2, 1},
    {BuiltinOperator_DIV, BuiltinOptions_DivOptions, 2, 2, 1},
    {BuiltinOperator_MAXIMUM, BuiltinOptions_NONE, 2, 2, 1},
    {BuiltinOperator_MINIMUM, BuiltinOptions_NONE, 2, 2, 1},
    {BuiltinOperator_SQUARED_DIFFERENCE, BuiltinOptions_NONE, 2, 2, 1},
    {BuiltinOperator_EQUAL, BuiltinOptions_NONE, 2, 2, 1},
    {BuiltinOperator_LESS, BuiltinOptions_NONE, 2, 2, 1},
    {BuiltinOperator_GREATER_EQUAL, BuiltinOptions_NONE, 2, 2, 1},
    {BuiltinOperator_SELECT_V2, BuiltinOptions_NONE, 3, 3, 1},
    {BuiltinOperator_FULLY_CONNECTED, BuiltinOptions_FullyConnectedOptions, 2, 3, 1},
    {BuiltinOperator_BATCH_MATMUL, BuiltinOptions_BatchMatMulOptions, 2, 2, 1},
    {BuiltinOperator_UNIDIRECTIONAL_SEQUENCE_LSTM,
     BuiltinOptions_UnidirectionalSequenceLSTMOptions, 20, 24, 1},
    {BuiltinOperator_TANH, BuiltinOptions_NONE, 1, 1, 1},
    {BuiltinOperator_LOGISTIC, BuiltinOptions_NONE, 1, 1, 1},
    {BuiltinOperator_SOFTMAX, BuiltinOptions_SoftmaxOptions, 1, 1, 1},
    {BuiltinOperator_LOG_SOFTMAX, BuiltinOptions_NONE, 1, 1, 1},
    {BuiltinOperator_EXP, BuiltinOptions_NONE, 1, 1, 1},
    {BuiltinOperator_RSQRT, BuiltinOptions_NONE, 1, 1, 1},
    {BuiltinOperator_MEAN, BuiltinOptions_ReducerOptions, 2, 2, 1},
    {BuiltinOperator_SUM, BuiltinOptions_ReducerOptions, 2, 2, 1},
    {BuiltinOperator_ARG_MAX, BuiltinOptions_ArgMaxOptions, 2, 2, 1},
    {BuiltinOperator_QUANTIZE, BuiltinOptions_NONE, 1, 1, 1},
    {BuiltinOperator_DEQUANTIZE, BuiltinOptions_NONE, 1, 1, 1},
    {BuiltinOperator_CAST, BuiltinOptions_CastOptions, 1, 1, 1},
    {BuiltinOperator_RESHAPE, BuiltinOptions_ReshapeOptions, 1, 2, 1},
    {BuiltinOperator_SQUEEZE, BuiltinOptions_SqueezeOptions, 1, 1, 1},
    {BuiltinOperator_EXPAND_DIMS, BuiltinOptions_NONE, 2, 2, 1},
    {BuiltinOperator_SHAPE, BuiltinOptions_NONE, 1, 1, 1},
    {BuiltinOperator_FILL, BuiltinOptions_NONE, 2, 2, 1},
    {BuiltinOperator_PACK, BuiltinOptions_PackOptions, 1, 4, 1},
    {BuiltinOperator_UNPACK, BuiltinOptions_UnpackOptions, 1, 1, 4},
    {BuiltinOperator_CONCATENATION, BuiltinOptions_ConcatenationOptions, 1, 4, 1},
    {BuiltinOperator_SPLIT, BuiltinOptions_SplitOptions, 2, 2, 4},
    {BuiltinOperator_SLICE, BuiltinOptions_NONE, 3, 3, 1},
    {BuiltinOperator_STRIDED_SLICE, BuiltinOptions_StridedSliceOptions, 4, 4, 1},
    {BuiltinOperator_TRANSPOSE, BuiltinOptions_NONE, 2, 2, 1},
    {BuiltinOperator_TILE, BuiltinOptions_NONE, 2, 2, 1},
    {BuiltinOperator_GATHER, BuiltinOptions_GatherOptions, 2, 2, 1},
    {BuiltinOperator_REVERSE_V2, BuiltinOptions_NONE, 2, 2, 1},
};

constexpr TensorType kTypes[] = {TensorType_FLOAT32, TensorType_INT32, TensorType_UINT8,
                                 TensorType_INT8,    TensorType_INT64, TensorType_BOOL,
                                 TensorType_FLOAT16};

// Includes 0 and -1, which CheckPerTensorQuantization and GetChannelQuantization reject, as well
// as very large and very small magnitudes.
constexpr float kScales[] = {0.5f, 0.01f, 1.0f / 128, 0.0f, -1.0f, 1e30f, 1e-30f, 3.0f};

TensorType AnyType(Reader& r) { return kTypes[r.Below(sizeof(kTypes) / sizeof(kTypes[0]))]; }

// BOOL, UINT8 and INT8 fall through to one byte.
size_t TypeSize(TensorType type) {
  switch (type) {
    case TensorType_INT64:
      return 8;
    case TensorType_FLOAT32:
    case TensorType_INT32:
      return 4;
    case TensorType_FLOAT16:
      return 2;
    default:
      return 1;
  }
}

// The rank is 0 to 4 and each dimension is 0 to 4, so a tensor has at most 256 elements, and any
// zero dimension makes it empty.
std::vector<int> AnyShape(Reader& r) {
  std::vector<int> shape(r.Below(5));
  for (int& d : shape) d = r.Below(5);
  return shape;
}

// Draws one of three cases: no quantization, one scale with a zero point in [-130, 130] (which
// reaches past the int8 range), or a per-channel list.
testing::ModelWriter::Quantization AnyQuantization(Reader& r, const std::vector<int>& shape) {
  testing::ModelWriter::Quantization q;
  switch (r.Below(3)) {
    case 0:
      return q;
    case 1:
      q.scales = {kScales[r.Below(8)]};
      q.zero_points = {r.Small(130)};
      return q;
    default: {
      // Per channel along some dimension, with a count that may not match it.
      const int count = r.Below(5);
      for (int i = 0; i < count; ++i) {
        q.scales.push_back(kScales[r.Below(8)]);
        q.zero_points.push_back(r.Small(2));
      }
      // The quantized dimension can equal the rank, one past the last dimension, and a scalar gets
      // -1, 0 or 1.
      q.quantized_dimension = shape.empty() ? r.Small(1) : r.Below(static_cast<int>(shape.size()) + 1);
      return q;
    }
  }
}

// Constant data: integer tensors take small values (they are often shapes, axes, indices or
// multiples, which must stay small for the outputs to stay small); others take raw bytes.
std::string ConstantData(Reader& r, TensorType type, const std::vector<int>& shape) {
  size_t count = 1;
  for (int d : shape) count *= d;
  // One time in eight the buffer holds 0 to 3 elements, regardless of the shape.
  if (r.Below(8) == 0) count = r.Below(4);  // a buffer of the wrong size
  if (type == TensorType_INT32 || type == TensorType_INT64) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
      // Values lie in [-6, 6]. An INT32 tensor keeps the first four bytes of each int64 value,
      // which are its low half on a little-endian host.
      const int64_t value = r.Small(6);
      out.append(reinterpret_cast<const char*>(&value), TypeSize(type));
    }
    return out;
  }
  return r.Bytes(count * TypeSize(type));
}

ActivationFunctionType AnyActivation(Reader& r) {
  // Draws one of the seven enum values 0 to 6.
  return static_cast<ActivationFunctionType>(r.Below(7));
}

// Every option field is drawn before the switch, so the number of bytes consumed is the same for
// every option type. The lambda captures these values by copy.
testing::ModelWriter::OptionsMaker AnyOptions(Reader& r, BuiltinOptions type) {
  const auto act = AnyActivation(r);
  const int a = r.Small(5), b = r.Small(5), c = r.Byte(), d = r.Byte(), e = r.Byte();
  const bool f1 = r.Flag(), f2 = r.Flag(), f3 = r.Flag();
  const TensorType t1 = AnyType(r), t2 = AnyType(r);
  const std::vector<int> dims = AnyShape(r);
  return [=](flatbuffers::FlatBufferBuilder& fb) -> flatbuffers::Offset<void> {
    switch (type) {
      case BuiltinOptions_AddOptions:
        return CreateAddOptions(fb, act).Union();
      case BuiltinOptions_SubOptions:
        return CreateSubOptions(fb, act).Union();
      case BuiltinOptions_MulOptions:
        return CreateMulOptions(fb, act).Union();
      case BuiltinOptions_DivOptions:
        return CreateDivOptions(fb, act).Union();
      case BuiltinOptions_FullyConnectedOptions:
        return CreateFullyConnectedOptions(
                   fb, act, static_cast<FullyConnectedOptionsWeightsFormat>(c % 2), f1, f2)
            .Union();
      case BuiltinOptions_BatchMatMulOptions:
        return CreateBatchMatMulOptions(fb, f1, f2, f3).Union();
      case BuiltinOptions_UnidirectionalSequenceLSTMOptions:
        // One time in four the value is 0; otherwise it is c / 16, at most 255 / 16 = 15.9375.
        return CreateUnidirectionalSequenceLSTMOptions(fb, act, c % 4 == 0 ? 0.0f : c / 16.0f,
                                                       0.0f, f1, f2)
            .Union();
      case BuiltinOptions_SoftmaxOptions:
        // The value ranges over [-4, 11.9375]; for example c = 0 gives -4.
        return CreateSoftmaxOptions(fb, (c - 64) / 16.0f).Union();
      case BuiltinOptions_ReducerOptions:
        return CreateReducerOptions(fb, f1).Union();
      case BuiltinOptions_ArgMaxOptions:
        return CreateArgMaxOptions(fb, t1).Union();
      case BuiltinOptions_CastOptions:
        return CreateCastOptions(fb, t1, t2).Union();
      case BuiltinOptions_ReshapeOptions:
        return CreateReshapeOptions(fb, f1 ? fb.CreateVector(dims) : 0).Union();
      case BuiltinOptions_SqueezeOptions:
        return CreateSqueezeOptions(fb, fb.CreateVector(dims)).Union();
      case BuiltinOptions_PackOptions:
        return CreatePackOptions(fb, b, a).Union();
      case BuiltinOptions_UnpackOptions:
        return CreateUnpackOptions(fb, b, a).Union();
      case BuiltinOptions_ConcatenationOptions:
        return CreateConcatenationOptions(fb, a, act).Union();
      case BuiltinOptions_SplitOptions:
        return CreateSplitOptions(fb, b).Union();
      case BuiltinOptions_StridedSliceOptions:
        // The last three values reuse the high four bits of c and d.
        return CreateStridedSliceOptions(fb, c, d, e, c >> 4, d >> 4, f1).Union();
      case BuiltinOptions_GatherOptions:
        return CreateGatherOptions(fb, a, b).Union();
      default:
        // An option type without a case here gets a null offset.
        return 0;
    }
  };
}

// Declared sizes above this are not allocated, to keep each run fast and small.
constexpr size_t kMaxBytes = size_t{4} << 20;

// Stops adding once the cap is passed, because a result above kMaxBytes is only used to reject the
// model.
size_t TensorBytes(const Interpreter& interpreter) {
  size_t total = 0;
  for (size_t i = 0; i < interpreter.tensors_size(); ++i) {
    total += interpreter.tensor(static_cast<int>(i))->bytes;
    if (total > kMaxBytes) break;
  }
  return total;
}

// Builds one model from the reader, runs it if it loads, allocates and stays under the size cap,
// and ignores every failure status.
void Run(Reader& r) {
  const OpSpec& spec = kOps[r.Below(sizeof(kOps) / sizeof(kOps[0]))];
  testing::ModelWriter writer;
  std::vector<int> inputs, outputs, graph_inputs;
  // For example, FULLY_CONNECTED gets 2 + Below(2), which is 2 or 3 inputs.
  const int input_count = spec.min_inputs + r.Below(spec.max_inputs - spec.min_inputs + 1);
  const TensorType main_type = AnyType(r);
  for (int i = 0; i < input_count; ++i) {
    const int kind = r.Below(8);
    // The first input is never omitted. The later ones are omitted one time in eight.
    if (kind == 0 && i > 0) {
      inputs.push_back(-1);  // an omitted optional input
      continue;
    }
    // Mostly the operator's main type, so that type checks pass often enough to reach Eval.
    const TensorType type = kind < 4 ? main_type : AnyType(r);
    std::vector<int> shape = AnyShape(r);
    auto quantization = AnyQuantization(r, shape);
    // One input in three is constant. A constant input gets its own data buffer and is not a graph
    // input; the other inputs use buffer 0 and are filled after allocation.
    const bool constant = r.Below(3) == 0;
    const int buffer = constant ? writer.AddBuffer(ConstantData(r, type, shape)) : 0;
    const int index = writer.AddTensor(type, shape, "in" + std::to_string(i), buffer,
                                       std::move(quantization), kind == 7 && !constant);
    inputs.push_back(index);
    if (!constant) graph_inputs.push_back(index);
  }
  // Between 1 and max_outputs outputs.
  const int output_count = 1 + r.Below(spec.max_outputs);
  for (int i = 0; i < output_count; ++i) {
    const TensorType type = r.Flag() ? main_type : AnyType(r);
    // Half of the outputs get an empty shape vector.
    std::vector<int> shape = r.Flag() ? std::vector<int>{} : AnyShape(r);
    auto quantization = AnyQuantization(r, shape);
    outputs.push_back(writer.AddTensor(type, shape, "out" + std::to_string(i), 0,
                                       std::move(quantization)));
  }
  writer.AddOperator(spec.op, inputs, outputs, spec.options,
                     spec.options == BuiltinOptions_NONE ? nullptr : AnyOptions(r, spec.options),
                     1 + r.Below(4));
  writer.SetInputs(graph_inputs);
  writer.SetOutputs(outputs);
  const std::string bytes = writer.Finish();

  SilentReporter reporter;
  std::unique_ptr<FlatBufferModel> model =
      FlatBufferModel::BuildFromBuffer(bytes.data(), bytes.size(), &reporter);
  // Bytes that do not parse as a model end the run.
  if (model == nullptr) return;
  // Built on the first run and kept for every later run.
  static const auto* const resolver = new ops::builtin::BuiltinOpResolver;
  std::unique_ptr<Interpreter> interpreter;
  if (InterpreterBuilder(*model, *resolver)(&interpreter) != kTfLiteOk) return;
  // Checked both before and after allocation, because Prepare can resize outputs during
  // AllocateTensors.
  if (TensorBytes(*interpreter) > kMaxBytes) return;
  if (interpreter->AllocateTensors() != kTfLiteOk) return;
  if (TensorBytes(*interpreter) > kMaxBytes) return;
  for (int index : interpreter->inputs()) {
    TfLiteTensor* tensor = interpreter->tensor(index);
    // Tensors without a buffer, such as empty ones, are left unfilled.
    if (tensor == nullptr || tensor->data.raw == nullptr) continue;
    // Integer inputs stay small for the same reason as integer constants.
    if (tensor->type == kTfLiteInt32) {
      // Integer inputs lie in [-6, 6], like integer constants.
      for (size_t i = 0; i < tensor->bytes / 4; ++i) tensor->data.i32[i] = r.Small(6);
    } else if (tensor->type == kTfLiteInt64) {
      for (size_t i = 0; i < tensor->bytes / 8; ++i) tensor->data.i64[i] = r.Small(6);
    } else {
      for (size_t i = 0; i < tensor->bytes; ++i) tensor->data.raw[i] = static_cast<char>(r.Byte());
    }
  }
  // The status is ignored; only crashes and out-of-bounds accesses count.
  interpreter->Invoke();
}

}  // namespace
}  // namespace tflite

// Returns 0 for every input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tflite::Reader reader(data, size);
  tflite::Run(reader);
  return 0;
}
