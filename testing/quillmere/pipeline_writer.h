// Writes pipeline files (root `PipelineDef`, identifier "QIPE") from a plain description, for
// tests and fixture tools.
//
//   quillmere_testing::PipelineSpec spec;
//   spec.name = "encoder";
//   quillmere_testing::ExecutableSpec& executable = spec.executables.emplace_back();
//   executable.name = "encoder_fixed";
//   executable.target = quillmere_testing::TargetSpec{"tflite", "cpu", 1};
//   quillmere_testing::VariantSpec& variant = executable.variants.emplace_back();
//   variant.inputs.push_back({"ids", 6, {1, 8}});
//   std::string bytes = quillmere_testing::WritePipeline(spec);
//
// Every optional member that is empty is left out of the file, so that tests can check what a
// reader makes of absent fields. The writer checks nothing: it writes broken pipelines (state
// edges naming no edge, out-of-range indices, invalid types) as readily as good ones.
#ifndef TESTING_QUILLMERE_PIPELINE_WRITER_H_
#define TESTING_QUILLMERE_PIPELINE_WRITER_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "absl/types/optional.h"

namespace quillmere_testing {

struct QuantizationSpec {
  int32_t zero_point = 0;
  double scale = 0;
};

struct EdgeSpec {
  EdgeSpec(std::string name = "", uint8_t data_type = 8, std::vector<int32_t> shape = {})
      : name(std::move(name)), data_type(data_type), shape(std::move(shape)) {}

  std::string name;
  // `TensorAttrDef.data_type`: 1 bool, 3 uint8, 4 int16, 6 int32, 8 float32.
  uint8_t data_type = 8;
  std::vector<int32_t> shape;
  absl::optional<QuantizationSpec> quantization;
  absl::optional<int32_t> dispatch_stride_axis;
  absl::optional<std::string> graph_node_name;
  absl::optional<int32_t> graph_io_index;
  // False leaves the whole `TensorAttrDef` out.
  bool has_attr = true;
};

struct BinarySpec {
  absl::optional<std::string> format = std::string("tflite_flatbuffer");
  absl::optional<std::string> data;
};

struct BufferRefSpec {
  absl::optional<int32_t> buffer_index;
  absl::optional<int32_t> tensor_index;
};

struct VariantSpec {
  absl::optional<int32_t> dispatch_stride;
  std::vector<EdgeSpec> inputs;
  std::vector<EdgeSpec> outputs;
  // (input edge name, output edge name)
  std::vector<std::pair<std::string, std::string>> state_edges;
  absl::optional<BinarySpec> binary;
  std::vector<BufferRefSpec> buffer_refs;
};

struct TargetSpec {
  absl::optional<std::string> device_type;
  absl::optional<std::string> device_arch;
  // `TargetDef.inference_type`: 0 float, 1 fixed, 2 mixed, 3 float16.
  absl::optional<uint8_t> inference_type;
};

struct ExecutableSpec {
  absl::optional<std::string> name;
  absl::optional<TargetSpec> target;
  std::vector<VariantSpec> variants;
  std::vector<std::string> buffers;
  // Writes an empty `variants` vector when there are no variants, instead of leaving it out.
  bool write_empty_variants = false;
  // Indices of `buffers` written without their `data` field.
  std::vector<size_t> dataless_buffers;
};

struct PipelineSpec {
  absl::optional<std::string> name;
  std::vector<ExecutableSpec> executables;
};

// The pipeline file of `spec`, with the "QIPE" identifier unless `with_identifier` is false.
// Empty vectors are left out, like absent optionals.
std::string WritePipeline(const PipelineSpec& spec, bool with_identifier = true);

}  // namespace quillmere_testing

#endif  // TESTING_QUILLMERE_PIPELINE_WRITER_H_
