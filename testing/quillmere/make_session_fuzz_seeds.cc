// Writes the seed corpus of the session fuzz target into the directory given as the only
// argument: pipelines that make sessions (stateful, stateless, several targets), pipelines that
// sessions refuse (no target, no driver, unknown state edge) and truncated and corrupted copies.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "testing/quillmere/pipeline_writer.h"

namespace {

using namespace quillmere_testing;  // NOLINT: a small tool over one header

// One executable with a single variant: ids is int32 [2], logits is float32 [2, 3], and the state
// edge pairs the quantized uint8 [2, 4] input state_in with an output state_out that has the same
// attributes.
ExecutableSpec Executable(std::string name, std::string device_type, uint8_t inference_type) {
  ExecutableSpec executable;
  executable.name = name;
  executable.target = TargetSpec{device_type, std::string("cpu"), inference_type};
  VariantSpec& variant = executable.variants.emplace_back();
  EdgeSpec ids{"ids", 6, {2}};
  ids.graph_node_name = "serving_ids";
  EdgeSpec state_in{"state_in", 3, {2, 4}};
  state_in.quantization = QuantizationSpec{128, 0.0078125};
  EdgeSpec state_out = state_in;
  state_out.name = "state_out";
  variant.inputs = {ids, state_in};
  variant.outputs = {EdgeSpec{"logits", 8, {2, 3}}, state_out};
  variant.state_edges = {{"state_in", "state_out"}};
  return executable;
}

// Wraps the executables under the pipeline name "decoder_step".
PipelineSpec Pipeline(std::vector<ExecutableSpec> executables) {
  PipelineSpec spec;
  spec.name = "decoder_step";
  spec.executables = std::move(executables);
  return spec;
}

void Write(const std::string& directory, const std::string& name, const std::string& bytes) {
  std::ofstream out(directory + "/" + name, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  const std::string directory = argv[1];
  // The fixed-type tflite pipeline is written once and reused below as the source of the truncated
  // and corrupted copies.
  const std::string stateful = WritePipeline(Pipeline({Executable("fixed", "tflite", 1)}));
  Write(directory, "stateful", stateful);

  ExecutableSpec stateless = Executable("float", "tflite", 0);
  // Without its state edge, the variant keeps state_in and state_out as plain edges.
  stateless.variants[0].state_edges.clear();
  Write(directory, "stateless", WritePipeline(Pipeline({stateless})));

  // Three executables of different device types in one pipeline, with the tflite one last.
  Write(directory, "targets",
        WritePipeline(Pipeline({Executable("gpu", "gpu", 0), Executable("other", "other", 0),
                                Executable("fixed", "tflite", 1)})));
  // Only a "gpu" executable, so there is no executable of another device type in the file to fall
  // back on.
  Write(directory, "no_driver", WritePipeline(Pipeline({Executable("gpu", "gpu", 0)})));

  ExecutableSpec no_target = Executable("no_target", "tflite", 0);
  // Clearing the target drops the whole TargetDef, not just its fields.
  no_target.target.reset();
  Write(directory, "no_target", WritePipeline(Pipeline({no_target})));

  ExecutableSpec unknown_state = Executable("unknown_state", "tflite", 0);
  // "missing" names no output edge, and the writer does not check this.
  unknown_state.variants[0].state_edges = {{"state_in", "missing"}};
  Write(directory, "unknown_state_edge", WritePipeline(Pipeline({unknown_state})));

  Write(directory, "truncated_half", stateful.substr(0, stateful.size() / 2));
  std::string corrupt = stateful;
  // XOR with 0x5a changes four bits of the middle byte, for example byte 150 of a 300-byte file.
  corrupt[corrupt.size() / 2] ^= 0x5a;
  Write(directory, "corrupt_middle", corrupt);
  return 0;
}
