/*
 * Builds the fuzz corpus seed models with ModelWriter and returns them under their file names.
 * Each builder makes a fresh writer, adds tensors, constant buffers and operators, sets inputs and
 * outputs, and returns Finish's bytes. TwoSignatures is the one builder that adds a second
 * subgraph. Together the models cover options tables, signatures over two subgraphs, per-tensor
 * and per-channel quantization, a string tensor, strided-slice masks, a hybrid product and a
 * constant stored after the FlatBuffer.
 */
#include "tensorflow/lite/testing/seed_models.h"

#include <cstring>

#include "tensorflow/lite/testing/model_writer.h"

namespace tflite {
namespace testing {
namespace {

std::string AddAndSoftmax() {
  ModelWriter writer;
  int x = writer.AddTensor(TensorType_FLOAT32, {2, 3}, "x");
  int c = writer.AddConstTensor<float>(TensorType_FLOAT32, {1, 3}, {1, 2, 3}, "c");
  int sum = writer.AddTensor(TensorType_FLOAT32, {2, 3}, "sum");
  int y = writer.AddTensor(TensorType_FLOAT32, {2, 3}, "y");
  // x of shape {2,3} plus c of shape {1,3} needs c broadcast over both rows. The RELU6 activation
  // and the softmax beta of 0.5 fill the two options tables.
  writer.AddOperator(BuiltinOperator_ADD, {x, c}, {sum}, BuiltinOptions_AddOptions,
                     [](flatbuffers::FlatBufferBuilder& b) {
                       return CreateAddOptions(b, ActivationFunctionType_RELU6).Union();
                     });
  writer.AddOperator(BuiltinOperator_SOFTMAX, {sum}, {y}, BuiltinOptions_SoftmaxOptions,
                     [](flatbuffers::FlatBufferBuilder& b) {
                       return CreateSoftmaxOptions(b, 0.5f).Union();
                     });
  writer.SetInputs({x});
  writer.SetOutputs({y});
  return writer.Finish();
}

std::string EmbedAndProject() {
  ModelWriter writer;
  int ids = writer.AddTensor(TensorType_INT32, {4}, "ids");
  int table = writer.AddConstTensor<float>(TensorType_FLOAT32, {3, 2}, {0, 1, 2, 3, 4, 5},
                                           "table");
  int embedded = writer.AddTensor(TensorType_FLOAT32, {4, 2}, "embedded");
  int weights = writer.AddConstTensor<float>(TensorType_FLOAT32, {3, 2}, {1, 0, 0, 1, 1, 1}, "w");
  int bias = writer.AddConstTensor<float>(TensorType_FLOAT32, {3}, {0, 0, -1}, "b");
  int projected = writer.AddTensor(TensorType_FLOAT32, {4, 3}, "projected");
  int shape = writer.AddConstTensor<int32_t>(TensorType_INT32, {2}, {2, -1}, "shape");
  int y = writer.AddTensor(TensorType_FLOAT32, {2, 6}, "y");
  // GATHER picks rows of the 3x2 table by the four ids, giving 4x2. Example: id 2 selects {4,5}.
  writer.AddOperator(BuiltinOperator_GATHER, {table, ids}, {embedded},
                     BuiltinOptions_GatherOptions, [](flatbuffers::FlatBufferBuilder& b) {
                       return CreateGatherOptions(b, 0).Union();
                     });
  // Weight rows {1,0}, {0,1} and {1,1} with bias {0,0,-1} map {4,5} to {4,5,8}, which RELU keeps,
  // so four rows give 4x3.
  writer.AddOperator(BuiltinOperator_FULLY_CONNECTED, {embedded, weights, bias}, {projected},
                     BuiltinOptions_FullyConnectedOptions, [](flatbuffers::FlatBufferBuilder& b) {
                       return CreateFullyConnectedOptions(b, ActivationFunctionType_RELU).Union();
                     });
  // The shape {2,-1} turns the 12 projected values into 2x6, with the -1 inferred as 6.
  writer.AddOperator(BuiltinOperator_RESHAPE, {projected, shape}, {y});
  writer.SetInputs({ids});
  writer.SetOutputs({y});
  return writer.Finish();
}

std::string TwoSignatures() {
  ModelWriter writer;
  int ids = writer.AddTensor(TensorType_FLOAT32, {1, 4}, "ids");
  int paddings = writer.AddTensor(TensorType_FLOAT32, {1, 4}, "paddings");
  int encodings = writer.AddTensor(TensorType_FLOAT32, {1, 4}, "encodings");
  writer.AddOperator(BuiltinOperator_ADD, {ids, paddings}, {encodings});
  writer.SetInputs({ids, paddings});
  writer.SetOutputs({encodings});
  // The signature names map to tensors 0, 1 and 2 of subgraph 0, the names used in
  // signature_runner.h's example.
  writer.AddSignature("encoder_0",
                      {{"feeds:src_ids:00", ids}, {"feeds:src_paddings:00", paddings}},
                      {{"fetches:src_encs:00", encodings}}, 0);
  // Subgraph 1 is current from here on, so x, shape, y and z get indices 0 to 3 within it.
  int second = writer.AddSubgraph("step");
  int x = writer.AddTensor(TensorType_FLOAT32, {2, 2}, "x");
  // The reshape target is a runtime input rather than a constant buffer.
  int shape = writer.AddTensor(TensorType_INT32, {1}, "shape");
  int y = writer.AddTensor(TensorType_FLOAT32, {4}, "y");
  int z = writer.AddTensor(TensorType_FLOAT32, {4}, "z");
  writer.AddOperator(BuiltinOperator_RESHAPE, {x, shape}, {y});
  writer.AddOperator(BuiltinOperator_SOFTMAX, {y}, {z}, BuiltinOptions_SoftmaxOptions,
                     [](flatbuffers::FlatBufferBuilder& b) {
                       return CreateSoftmaxOptions(b, 1.0f).Union();
                     });
  writer.SetInputs({x, shape});
  writer.SetOutputs({z});
  writer.AddSignature("decoder_step_0", {{"x", x}, {"shape", shape}}, {{"z", z}}, second);
  return writer.Finish();
}

std::string QuantizedAndStrings() {
  ModelWriter writer;
  // Per-channel along dimension 1, which has size 3: one scale and one zero point for each
  // channel.
  writer.AddTensor(TensorType_INT8, {2, 3}, "q", 0, {{0.5f, 0.25f, 1}, {1, 2, 3}, 1});
  std::string strings(4 * 4 + 3, '\0');
  const int32_t header[4] = {2, 16, 18, 19};
  for (int i = 0; i < 4; ++i) {
    for (int byte = 0; byte < 4; ++byte) {
      // Stores header[i] at bytes 4i to 4i+3, lowest byte first.
      strings[4 * i + byte] = static_cast<char>((header[i] >> (8 * byte)) & 0xff);
    }
  }
  // 16 header bytes plus "abc" give 19 bytes. The header holds a count of 2 and then offsets 16,
  // 18 and 19, so the two strings are "ab" and "c".
  strings.replace(16, 3, "abc");
  writer.AddTensor(TensorType_STRING, {2}, "s", writer.AddBuffer(strings));
  int x = writer.AddTensor(TensorType_FLOAT32, {3}, "x");
  int y = writer.AddTensor(TensorType_FLOAT32, {3}, "y");
  // The only operator adds x to itself, so y = 2x.
  writer.AddOperator(BuiltinOperator_ADD, {x, x}, {y});
  writer.SetInputs({x});
  writer.SetOutputs({y});
  return writer.Finish();
}

// int8 FULLY_CONNECTED with per-channel weights and a bias, then a hybrid BATCH_MATMUL.
std::string QuantizedProducts() {
  ModelWriter writer;
  int x = writer.AddTensor(TensorType_INT8, {4, 3}, "x", 0, {{0.05f}, {2}, 0});
  int w = writer.AddTensor(TensorType_INT8, {2, 3}, "w",
                           writer.AddBuffer(std::vector<int8_t>{1, -2, 3, 127, -128, 0}),
                           {{0.01f, 0.02f}, {0, 0}, 0});
  int b = writer.AddTensor(TensorType_INT32, {2}, "b",
                           writer.AddBuffer(std::vector<int32_t>{100, -50}),
                           {{0.0005f, 0.001f}, {0, 0}, 0});
  int fc = writer.AddTensor(TensorType_INT8, {4, 2}, "fc", 0, {{0.1f}, {-3}, 0});
  writer.AddOperator(BuiltinOperator_FULLY_CONNECTED, {x, w, b}, {fc},
                     BuiltinOptions_FullyConnectedOptions, [](flatbuffers::FlatBufferBuilder& o) {
                       return CreateFullyConnectedOptions(o, ActivationFunctionType_RELU).Union();
                     });
  int f = writer.AddTensor(TensorType_FLOAT32, {4, 2}, "f");
  // The int8 product goes back to float, so the next operator multiplies float by int8.
  writer.AddOperator(BuiltinOperator_DEQUANTIZE, {fc}, {f});
  int m = writer.AddTensor(TensorType_INT8, {1, 2, 5}, "m",
                           writer.AddBuffer(std::vector<int8_t>{1, 2, 3, 4, 5, -1, -2, -3, -4, -5}),
                           {{0.1f}, {0}, 0});
  int y = writer.AddTensor(TensorType_FLOAT32, {1, 4, 5}, "y");
  // A 4x2 float matrix times the 2x5 int8 matrix gives 4x5, and the batch of 1 yields {1,4,5}.
  // Neither side is transposed.
  writer.AddOperator(BuiltinOperator_BATCH_MATMUL, {f, m}, {y}, BuiltinOptions_BatchMatMulOptions,
                     [](flatbuffers::FlatBufferBuilder& o) {
                       return CreateBatchMatMulOptions(o, false, false).Union();
                     });
  writer.SetInputs({x});
  writer.SetOutputs({y});
  return writer.Finish();
}

// STRIDED_SLICE with masks and a negative stride, then SELECT_V2 under a comparison.
std::string SliceAndSelect() {
  ModelWriter writer;
  int x = writer.AddTensor(TensorType_FLOAT32, {2, 3, 4}, "x");
  int begin = writer.AddConstTensor<int32_t>(TensorType_INT32, {3}, {0, 2, 0}, "begin");
  int end = writer.AddConstTensor<int32_t>(TensorType_INT32, {3}, {2, 0, 4}, "end");
  int strides = writer.AddConstTensor<int32_t>(TensorType_INT32, {3}, {1, -1, 2}, "strides");
  int s = writer.AddTensor(TensorType_FLOAT32, {2, 2, 2}, "s");
  writer.AddOperator(BuiltinOperator_STRIDED_SLICE, {x, begin, end, strides}, {s},
                     BuiltinOptions_StridedSliceOptions, [](flatbuffers::FlatBufferBuilder& o) {
                       // begin_mask 1 ignores begin[0] and end_mask 4 ignores end[2]. Dimension 0
                       // takes 0 to 2, dimension 1 runs from 2 down to 0 with stride -1, giving 2
                       // and 1, and dimension 2 takes 0 and 2 with stride 2, so the result is
                       // 2x2x2.
                       return CreateStridedSliceOptions(o, 1, 4).Union();
                     });
  int zero = writer.AddConstTensor<float>(TensorType_FLOAT32, {1}, {0}, "zero");
  int c = writer.AddTensor(TensorType_BOOL, {2, 2, 2}, "c");
  // The one-element zero is broadcast against every element of s.
  writer.AddOperator(BuiltinOperator_GREATER, {s, zero}, {c});
  int y = writer.AddTensor(TensorType_FLOAT32, {2, 2, 2}, "y");
  // Takes s where it is positive and 0 elsewhere, so y = max(s, 0).
  writer.AddOperator(BuiltinOperator_SELECT_V2, {c, s, zero}, {y});
  writer.SetInputs({x});
  writer.SetOutputs({y});
  return writer.Finish();
}

// ADD of a constant whose bytes follow the FlatBuffer, addressed by their offset.
std::string ExternalBuffer() {
  ModelWriter writer;
  int x = writer.AddTensor(TensorType_FLOAT32, {2, 2}, "x");
  std::string bytes(4 * sizeof(float), '\0');
  const float values[4] = {1, -2, 0.5f, 4};
  // The floats are copied in host byte order.
  std::memcpy(&bytes[0], values, bytes.size());
  // An external block makes Finish run both passes. With misalignment 0, the block starts on the
  // first 16-byte boundary after the FlatBuffer.
  int c = writer.AddTensor(TensorType_FLOAT32, {2, 2}, "c", writer.AddExternalBuffer(bytes));
  int y = writer.AddTensor(TensorType_FLOAT32, {2, 2}, "y");
  writer.AddOperator(BuiltinOperator_ADD, {x, c}, {y});
  writer.SetInputs({x});
  writer.SetOutputs({y});
  return writer.Finish();
}

}  // namespace

// Every call builds all seven models anew; make_fuzz_seeds writes each one under its name in the
// output directory.
std::vector<std::pair<std::string, std::string>> SeedModels() {
  return {{"add_softmax.tflite", AddAndSoftmax()},
          {"embed_project.tflite", EmbedAndProject()},
          {"two_signatures.tflite", TwoSignatures()},
          {"quantized_strings.tflite", QuantizedAndStrings()},
          {"quantized_products.tflite", QuantizedProducts()},
          {"slice_select.tflite", SliceAndSelect()},
          {"external_buffer.tflite", ExternalBuffer()}};
}

}  // namespace testing
}  // namespace tflite
