// Writes the seed corpus of the TensorFlow Lite executable fuzz target into the directory given as
// the only argument: a runnable fully connected executable, one with a RandomUniform operator,
// and executables whose buffer references, edges or binaries name nothing.
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tensorflow/lite/testing/model_writer.h"
#include "testing/quillmere/pipeline_writer.h"
#include "testing/quillmere/tflite_test_pipelines.h"

namespace {

using namespace quillmere_testing;  // NOLINT: a small tool over two headers

std::string RandomUniformModel() {
  tflite::testing::ModelWriter writer;
  const int shape = writer.AddConstTensor<int32_t>(tflite::TensorType_INT32, {2}, {1, 4}, "shape");
  const int y = writer.AddTensor(tflite::TensorType_FLOAT32, {1, 4}, "y");
  // An input the operator does not read: every variant has at least one input edge.
  const int unused = writer.AddTensor(tflite::TensorType_FLOAT32, {1}, "unused");
  writer.AddCustomOperator("RandomUniform", {shape}, {y});
  writer.SetInputs({unused});
  writer.SetOutputs({y});
  return writer.Finish();
}

std::vector<std::pair<std::string, ExecutableSpec>> Seeds() {
  std::vector<std::pair<std::string, ExecutableSpec>> seeds;
  seeds.emplace_back("fully_connected", FullyConnectedExecutable());

  VariantSpec random;
  random.inputs.push_back(BoundEdge("unused", 8, {1}));
  random.outputs.push_back(BoundEdge("y", 8, {1, 4}));
  random.binary = BinarySpec{std::string("tflite_flatbuffer"), RandomUniformModel()};
  seeds.emplace_back("random_uniform", TfliteExecutableSpec({random}));

  ExecutableSpec no_tensor = FullyConnectedExecutable();
  no_tensor.variants[0].buffer_refs = {{0, absl::nullopt}};
  seeds.emplace_back("buffer_ref_without_tensor", no_tensor);

  ExecutableSpec far_buffer = FullyConnectedExecutable();
  far_buffer.variants[0].buffer_refs = {{7, 1}};
  seeds.emplace_back("buffer_ref_out_of_range", far_buffer);

  ExecutableSpec far_output = FullyConnectedExecutable();
  far_output.variants[0].outputs[0].graph_io_index = 5;
  seeds.emplace_back("graph_io_out_of_range", far_output);

  ExecutableSpec big_input = FullyConnectedExecutable();
  big_input.variants[0].inputs[0].shape = {1, 2};
  seeds.emplace_back("input_shape_mismatch", big_input);

  ExecutableSpec no_binary = FullyConnectedExecutable();
  no_binary.variants[0].binary = absl::nullopt;
  seeds.emplace_back("no_binary", no_binary);
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  for (const auto& [name, executable] : Seeds()) {
    std::ofstream out(std::string(argv[1]) + "/" + name, std::ios::binary);
    out << WritePipeline(PipelineOf(executable));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", name.c_str());
      return 1;
    }
  }
  return 0;
}
