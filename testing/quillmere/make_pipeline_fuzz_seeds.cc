// Writes the seed corpus of the pipeline fuzz target into the directory given as the only
// argument: a full pipeline, pipelines with fields left out, one without an identifier, and
// truncated and corrupted copies.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "testing/quillmere/pipeline_writer.h"

namespace {

using namespace quillmere_testing;  // NOLINT: a small tool over one header

// Builds the most complete pipeline: one executable with a target, two raw buffers and two
// variants, then a second executable that has only a name, so one file holds both a fully
// populated executable and a bare one.
PipelineSpec FullPipeline() {
  PipelineSpec spec;
  spec.name = "decoder_step";
  ExecutableSpec& executable = spec.executables.emplace_back();
  executable.name = "decoder_step_fixed";
  executable.target = TargetSpec{std::string("tflite"), std::string("cpu"), uint8_t{1}};
  executable.buffers = {std::string("\x01\x02\x03\x04", 4), std::string(8, '\x7f')};
  // One variant per stride, and each edge's first dimension equals the stride, so the stride-1
  // variant has shapes such as {1, 16} and the stride-4 variant {4, 16}.
  for (int stride : {1, 4}) {
    VariantSpec& variant = executable.variants.emplace_back();
    variant.dispatch_stride = stride;
    EdgeSpec ids{"ids", 6, {stride, 1}};
    ids.dispatch_stride_axis = 0;
    ids.graph_node_name = "serving_ids";
    ids.graph_io_index = 0;
    EdgeSpec state_in{"state_in", 3, {stride, 16}};
    state_in.quantization = QuantizationSpec{128, 0.0078125};
    state_in.graph_io_index = 1;
    // A dimension of -1 is still accepted by loading; the refused seeds below use -2.
    EdgeSpec logits{"logits", 8, {stride, -1}};
    logits.graph_io_index = 0;
    // Copying state_in gives state_out the same type, shape, quantization and graph_io_index 1;
    // only the name then changes.
    EdgeSpec state_out = state_in;
    state_out.name = "state_out";
    variant.inputs = {ids, state_in};
    variant.outputs = {logits, state_out};
    variant.state_edges = {{"state_in", "state_out"}};
    variant.binary = BinarySpec{std::string("tflite_flatbuffer"), std::string(24, '\0')};
    // The second reference has no tensor index, so its table holds only buffer_index 1.
    variant.buffer_refs = {BufferRefSpec{0, 3}, BufferRefSpec{1, absl::nullopt}};
  }
  // With no target, variants or buffers, the writer leaves all three fields out.
  spec.executables.emplace_back().name = "no_target";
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
  const std::string full = WritePipeline(FullPipeline());
  Write(directory, "full", full);
  Write(directory, "empty_pipeline", WritePipeline(PipelineSpec()));
  // The same bytes as "full", except that no file identifier is written.
  Write(directory, "no_identifier", WritePipeline(FullPipeline(), /*with_identifier=*/false));

  PipelineSpec sparse;
  ExecutableSpec& executable = sparse.executables.emplace_back();
  // An empty TargetSpec still writes a TargetDef table, but one with no fields in it.
  executable.target = TargetSpec();
  VariantSpec& variant = executable.variants.emplace_back();
  EdgeSpec no_attr{"x"};
  no_attr.has_attr = false;
  variant.inputs = {no_attr, EdgeSpec{"seven_dims", 8, {1, 2, 3, 4, 5, 6, 7}}};
  // A reference with neither index, which is written as an empty table.
  variant.buffer_refs = {BufferRefSpec()};
  Write(directory, "sparse", WritePipeline(sparse));

  // Edges and variants that loading refuses: an unsupported type, a dimension below -1, a
  // dispatch stride of 0.
  PipelineSpec refused;
  // One executable per refusal: i == 0 uses data type 5, i == 1 the shape {1, -2}, and i == 2 a
  // dispatch stride of 0; in each of the other cases the edge keeps float32 {1, 4} and the variant
  // has no stride.
  for (int i = 0; i < 3; ++i) {
    ExecutableSpec& refused_executable = refused.executables.emplace_back();
    refused_executable.name = "refused";
    refused_executable.target = TargetSpec{std::string("tflite"), std::string("cpu"), uint8_t{0}};
    VariantSpec& refused_variant = refused_executable.variants.emplace_back();
    refused_variant.inputs = {EdgeSpec{"in", uint8_t(i == 0 ? 5 : 8), {1, i == 1 ? -2 : 4}}};
    refused_variant.outputs = {EdgeSpec{"out", 8, {1}}};
    if (i == 2) refused_variant.dispatch_stride = 0;
  }
  Write(directory, "refused_edges", WritePipeline(refused));

  Write(directory, "truncated_half", full.substr(0, full.size() / 2));
  // Fifteen bytes keep the root offset and the identifier, which make up the first eight bytes,
  // and only seven bytes after them.
  Write(directory, "truncated_15", full.substr(0, 15));
  std::string corrupt = full;
  corrupt[0] = static_cast<char>(0xf0);  // the root offset points past the end
  Write(directory, "corrupt_root", corrupt);
  corrupt = full;
  // Flips one bit of the byte a third of the way into the file, for example byte 100 of a 300-byte
  // file.
  corrupt[corrupt.size() / 3] ^= 0x40;
  Write(directory, "corrupt_middle", corrupt);
  return 0;
}
