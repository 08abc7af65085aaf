// A TensorFlow Lite stage for tests and benchmarks of dispatch coalescing: x[s,3] (strided),
// w[1,3] (shared) and the state h[1,3] in; y = x + w [s,3] (strided) and the state
// h_out = max(h, w) [1,3] out. Its variants of stride s compute exactly what s steps of stride 1
// do, so coalescing them changes no result.
//
//   auto set = quillmere_testing::LoadTestExecutableSet(&tflite_driver, {StridedStageSpec({1, 4})});
#ifndef QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_STRIDED_STAGE_TEST_UTIL_H_
#define QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_STRIDED_STAGE_TEST_UTIL_H_

#include <string>
#include <vector>

#include "tensorflow/lite/schema/schema_generated.h"
#include "tensorflow/lite/testing/model_writer.h"
#include "testing/quillmere/pipeline_writer.h"
#include "testing/quillmere/tflite_test_pipelines.h"

namespace quillmere {
namespace device {
namespace inference {

// The model of the stride-`stride` variant.
inline std::string StridedStageModel(int stride) {
  tflite::testing::ModelWriter writer;
  const int x = writer.AddTensor(tflite::TensorType_FLOAT32, {stride, 3}, "x");
  const int w = writer.AddTensor(tflite::TensorType_FLOAT32, {1, 3}, "w");
  const int h = writer.AddTensor(tflite::TensorType_FLOAT32, {1, 3}, "h");
  const int y = writer.AddTensor(tflite::TensorType_FLOAT32, {stride, 3}, "y");
  const int h_out = writer.AddTensor(tflite::TensorType_FLOAT32, {1, 3}, "h_out");
  writer.AddOperator(tflite::BuiltinOperator_ADD, {x, w}, {y}, tflite::BuiltinOptions_AddOptions,
                     [](flatbuffers::FlatBufferBuilder& b) {
                       return tflite::CreateAddOptions(b).Union();
                     });
  writer.AddOperator(tflite::BuiltinOperator_MAXIMUM, {h, w}, {h_out});
  writer.SetInputs({x, w, h});
  writer.SetOutputs({y, h_out});
  return writer.Finish();
}

// Executable "E" for "tflite" with one variant per stride.
inline quillmere_testing::ExecutableSpec StridedStageSpec(const std::vector<int>& strides) {
  quillmere_testing::ExecutableSpec spec;
  spec.name = "E";
  spec.target = quillmere_testing::TargetSpec{"tflite", "cpu", 0};
  for (int s : strides) {
    quillmere_testing::VariantSpec& variant = spec.variants.emplace_back();
    variant.dispatch_stride = s;
    quillmere_testing::EdgeSpec x = quillmere_testing::BoundEdge("x", 8, {s, 3}, 0);
    x.dispatch_stride_axis = 0;
    quillmere_testing::EdgeSpec y = quillmere_testing::BoundEdge("y", 8, {s, 3}, 0);
    y.dispatch_stride_axis = 0;
    variant.inputs = {x, quillmere_testing::BoundEdge("w", 8, {1, 3}, 1),
                      quillmere_testing::BoundEdge("h", 8, {1, 3}, 2)};
    variant.outputs = {y, quillmere_testing::BoundEdge("h_out", 8, {1, 3}, 1)};
    variant.state_edges = {{"h", "h_out"}};
    variant.binary = quillmere_testing::BinarySpec{std::string("tflite_flatbuffer"),
                                                   StridedStageModel(s)};
  }
  return spec;
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_STRIDED_STAGE_TEST_UTIL_H_
