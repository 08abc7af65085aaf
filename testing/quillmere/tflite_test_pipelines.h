// Small TensorFlow Lite models and pipeline files around them, for the TensorFlow Lite driver's
// tests.
//
//   quillmere_testing::ExecutableSpec e = quillmere_testing::FullyConnectedExecutable();
//   std::string pipeline = quillmere_testing::WritePipeline(quillmere_testing::PipelineOf(e));
//
// The fully connected model computes y[1,2] = x[1,3] W^T, where W (tensor 1) has no data of its
// own: the executable's buffer 0 holds it, bound through the variant's buffer reference.
#ifndef TESTING_QUILLMERE_TFLITE_TEST_PIPELINES_H_
#define TESTING_QUILLMERE_TFLITE_TEST_PIPELINES_H_

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tensorflow/lite/schema/schema_generated.h"
#include "tensorflow/lite/testing/model_writer.h"
#include "testing/quillmere/pipeline_writer.h"

namespace quillmere_testing {

// W, row by row: y = [x0 - x2, 2 (x0 + x1 + x2)].
inline const std::vector<float>& FullyConnectedWeights() {
  static const std::vector<float> weights = {1, 0, -1, 2, 2, 2};
  return weights;
}

inline std::string FloatBytes(const std::vector<float>& values) {
  std::string bytes(values.size() * sizeof(float), '\0');
  std::memcpy(&bytes[0], values.data(), bytes.size());
  return bytes;
}

// x (tensor 0, `x_type`), W (tensor 1, no data), y (tensor 2): y = FULLY_CONNECTED(x, W).
inline std::string FullyConnectedModel(tflite::TensorType x_type = tflite::TensorType_FLOAT32) {
  tflite::testing::ModelWriter writer;
  const int x = writer.AddTensor(x_type, {1, 3}, "x");
  const int w = writer.AddTensor(tflite::TensorType_FLOAT32, {2, 3}, "w");
  const int y = writer.AddTensor(tflite::TensorType_FLOAT32, {1, 2}, "y");
  writer.AddOperator(tflite::BuiltinOperator_FULLY_CONNECTED, {x, w, -1}, {y},
                     tflite::BuiltinOptions_FullyConnectedOptions,
                     [](flatbuffers::FlatBufferBuilder& b) {
                       return tflite::CreateFullyConnectedOptions(b).Union();
                     });
  writer.SetInputs({x});
  writer.SetOutputs({y});
  return writer.Finish();
}

// One input x and one output y of a custom operator `name` (a kernel the test registers).
inline std::string CustomOperatorModel(const std::string& name) {
  tflite::testing::ModelWriter writer;
  const int x = writer.AddTensor(tflite::TensorType_FLOAT32, {1, 3}, "x");
  const int y = writer.AddTensor(tflite::TensorType_FLOAT32, {1, 2}, "y");
  writer.AddCustomOperator(name, {x}, {y});
  writer.SetInputs({x});
  writer.SetOutputs({y});
  return writer.Finish();
}

// A model without operators whose output is its input x of type `type` and shape [2].
inline std::string PassThroughModel(tflite::TensorType type) {
  tflite::testing::ModelWriter writer;
  const int x = writer.AddTensor(type, {2}, "x");
  writer.SetInputs({x});
  writer.SetOutputs({x});
  return writer.Finish();
}

inline EdgeSpec BoundEdge(std::string name, uint8_t data_type, std::vector<int32_t> shape,
                          int32_t graph_io_index = 0) {
  EdgeSpec edge(name, data_type, std::move(shape));
  edge.graph_node_name = name;
  edge.graph_io_index = graph_io_index;
  return edge;
}

// A variant running `model`, with x[1,3] in and y[1,2] out and W bound from buffer 0.
inline VariantSpec FullyConnectedVariant(std::string model = FullyConnectedModel()) {
  VariantSpec variant;
  variant.inputs.push_back(BoundEdge("x", 8, {1, 3}));
  variant.outputs.push_back(BoundEdge("y", 8, {1, 2}));
  variant.binary = BinarySpec{std::string("tflite_flatbuffer"), std::move(model)};
  variant.buffer_refs.push_back({0, 1});
  return variant;
}

// Executable "E" for "tflite" with the given variants and W as buffer 0.
inline ExecutableSpec TfliteExecutableSpec(std::vector<VariantSpec> variants) {
  ExecutableSpec executable;
  executable.name = "E";
  executable.target = TargetSpec{"tflite", "cpu", 0};
  executable.variants = std::move(variants);
  executable.buffers.push_back(FloatBytes(FullyConnectedWeights()));
  return executable;
}

inline ExecutableSpec FullyConnectedExecutable() {
  return TfliteExecutableSpec({FullyConnectedVariant()});
}

inline PipelineSpec PipelineOf(ExecutableSpec executable) {
  PipelineSpec spec;
  spec.name = "stage";
  spec.executables.push_back(std::move(executable));
  return spec;
}

}  // namespace quillmere_testing

#endif  // TESTING_QUILLMERE_TFLITE_TEST_PIPELINES_H_
