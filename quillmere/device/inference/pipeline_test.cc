// The pipeline file schema as readers see it: defaults of absent fields and the fields of a full
// pipeline, through verified files.
#include <cstdint>
#include <string>

#include "absl/types/span.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "quillmere/device/base/flatbuffer_file.h"
#include "quillmere/device/inference/pipeline_generated.h"
#include "quillmere/device/inference/target.h"
#include "quillmere/device/inference/tensor_attr.h"
#include "testing/quillmere/pipeline_writer.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

using ::testing::ElementsAre;
using ::testing::SizeIs;

using PipelineFile = FlatBufferFile<PipelineDef>;

// Writes the spec with the test pipeline writer and parses the result under the "QIPE" identifier.
// On failure it records a non-fatal failure carrying the status and returns null, so each caller
// must ASSERT_NE on null before dereferencing.
PipelineFile::FilePtr Load(const quillmere_testing::PipelineSpec& spec) {
  absl::StatusOr<PipelineFile::FilePtr> file =
      PipelineFile::FromString("QIPE", quillmere_testing::WritePipeline(spec));
  EXPECT_TRUE(file.ok()) << file.status();
  return file.ok() ? *std::move(file) : nullptr;
}

TEST(PipelineTest, AbsentFieldsReadAsTheirDefaults) {
  quillmere_testing::PipelineSpec spec;
  // Builds the smallest pipeline that still reaches every nested table: one executable with a
  // default target, one variant, one input edge named "x", and one buffer ref.
  quillmere_testing::ExecutableSpec& executable = spec.executables.emplace_back();
  executable.target = quillmere_testing::TargetSpec();
  quillmere_testing::VariantSpec& variant = executable.variants.emplace_back();
  variant.inputs.push_back({"x", 8, {}});
  // Every field of this buffer ref is left unset, so both indices below come from schema defaults.
  variant.buffer_refs.emplace_back();
  PipelineFile::FilePtr file = Load(spec);
  ASSERT_NE(file, nullptr);

  const PipelineDef* pipeline = file->root();
  EXPECT_EQ(pipeline->name(), nullptr);  // read as an empty name
  const ExecutableDef* executable_def = pipeline->executables()->Get(0);
  const ExecutableVariantDef* variant_def = executable_def->variants()->Get(0);
  // An unset stride reads as 1, not 0.
  EXPECT_EQ(variant_def->dispatch_stride(), 1);
  EXPECT_EQ(variant_def->outputs(), nullptr);
  EXPECT_EQ(variant_def->binary(), nullptr);
  const ExecutableEdgeDef* edge = variant_def->inputs()->Get(0);
  // The axis and the graph IO index both default to -1, which keeps them apart from the first real
  // index 0.
  EXPECT_EQ(edge->dispatch_stride_axis(), -1);
  EXPECT_EQ(edge->graph_io_index(), -1);
  EXPECT_EQ(edge->graph_node_name(), nullptr);
  const ExecutableVariantBufferRefDef* ref = variant_def->buffer_refs()->Get(0);
  // The two indices of a ref have different defaults: the buffer index reads as 0 and the tensor
  // index as -1.
  EXPECT_EQ(ref->buffer_index(), 0);
  EXPECT_EQ(ref->tensor_index(), -1);

  // The edge's attribute table is present here, so TensorAttr reads its fields: float32, no
  // dimensions, and a zero scale, which means unquantized.
  const TensorAttr attr(edge->attr());
  EXPECT_EQ(attr.type, DataType::kFloat32);
  EXPECT_EQ(attr.shape.rank(), 0);
  EXPECT_FALSE(attr.quantization.is_quantized());

  // A default target still converts, and it prints as three colon-separated parts with the first
  // two empty.
  absl::StatusOr<Target> target = Target::FromDef(executable_def->target());
  ASSERT_TRUE(target.ok());
  EXPECT_EQ(target->ToString(), "::float");
}

// WrapBuffer reads the bytes in place rather than copying them. The alignment check at the end
// relies on this, because it measures pointers against `start`.
TEST(PipelineTest, EveryFieldReadsBackAsWritten) {
  quillmere_testing::PipelineSpec spec;
  spec.name = "decoder_step";
  quillmere_testing::ExecutableSpec& executable = spec.executables.emplace_back();
  executable.name = "decoder_step_fixed";
  executable.target = quillmere_testing::TargetSpec{std::string("tflite"), std::string("cpu"),
                                                    uint8_t{1}};
  // The explicit length of 3 keeps the three bytes exact; the check further down expects 1, 2, 3.
  executable.buffers = {std::string("\x01\x02\x03", 3)};
  quillmere_testing::VariantSpec& variant = executable.variants.emplace_back();
  variant.dispatch_stride = 4;
  quillmere_testing::EdgeSpec state_in{"state_in", 3, {4, 16}};
  state_in.quantization = quillmere_testing::QuantizationSpec{128, 0.25};
  state_in.dispatch_stride_axis = 0;
  state_in.graph_node_name = "serving_state";
  state_in.graph_io_index = 2;
  // The output edge copies the input's type, shape, quantization and graph fields; only its name
  // changes.
  quillmere_testing::EdgeSpec state_out = state_in;
  state_out.name = "state_out";
  variant.inputs = {state_in};
  variant.outputs = {state_out};
  // Each state edge pairs an input edge name with an output edge name.
  variant.state_edges = {{"state_in", "state_out"}};
  variant.binary = quillmere_testing::BinarySpec{std::string("tflite_flatbuffer"),
                                                 std::string("model")};
  // Sets buffer index 0 and tensor index 7; only the tensor index is read back below.
  variant.buffer_refs = {quillmere_testing::BufferRefSpec{0, 7}};
  const std::string bytes = quillmere_testing::WritePipeline(spec);
  const auto* start = reinterpret_cast<const uint8_t*>(bytes.data());
  absl::StatusOr<PipelineFile::FilePtr> loaded =
      PipelineFile::WrapBuffer("QIPE", absl::Span<const uint8_t>(start, bytes.size()));
  ASSERT_TRUE(loaded.ok()) << loaded.status();
  const PipelineFile::FilePtr& file = *loaded;

  EXPECT_EQ(file->root()->name()->str(), "decoder_step");
  const ExecutableDef* executable_def = file->root()->executables()->Get(0);
  EXPECT_EQ(executable_def->name()->str(), "decoder_step_fixed");
  EXPECT_EQ(Target::FromDef(executable_def->target())->ToString(), "tflite:cpu:fixed");
  ASSERT_THAT(*executable_def->buffers(), SizeIs(1));
  EXPECT_THAT(*executable_def->buffers()->Get(0)->data(), ElementsAre(1, 2, 3));
  const ExecutableVariantDef* variant_def = executable_def->variants()->Get(0);
  EXPECT_EQ(variant_def->dispatch_stride(), 4);
  const ExecutableEdgeDef* edge = variant_def->inputs()->Get(0);
  EXPECT_EQ(edge->name()->str(), "state_in");
  EXPECT_EQ(edge->dispatch_stride_axis(), 0);
  EXPECT_EQ(edge->graph_node_name()->str(), "serving_state");
  EXPECT_EQ(edge->graph_io_index(), 2);
  // The short form is the type name followed by the dimensions in brackets.
  EXPECT_EQ(TensorAttr(edge->attr()).DebugStringShort(), "uint8 [4,16]");
  EXPECT_EQ(TensorAttr(edge->attr()).quantization.DebugString(), "zero=128, scale=0.25");
  EXPECT_EQ(variant_def->state_edges()->Get(0)->input()->str(), "state_in");
  EXPECT_EQ(variant_def->state_edges()->Get(0)->output()->str(), "state_out");
  EXPECT_EQ(variant_def->binary()->format()->str(), "tflite_flatbuffer");
  // The five bytes are those of "model".
  EXPECT_EQ(variant_def->binary()->data()->size(), 5u);
  // Byte vectors are used in place; their data starts at a 4-byte boundary of the buffer.
  const auto* data = variant_def->binary()->data()->data();
  // The offset is taken from the start of the written bytes, so this checks alignment within the
  // file, not the absolute address.
  EXPECT_EQ((data - start) % 4, 0);
  EXPECT_EQ(variant_def->buffer_refs()->Get(0)->tensor_index(), 7);
}

TEST(PipelineTest, PipelineWithoutExecutablesVerifies) {
  // An empty spec still verifies, and its missing executables vector reads as null, not as an
  // empty vector.
  PipelineFile::FilePtr file = Load({});
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->root()->executables(), nullptr);
}

TEST(PipelineTest, EdgeWithoutAttributeReadsAsAnEmptyAttribute) {
  quillmere_testing::PipelineSpec spec;
  quillmere_testing::EdgeSpec edge{"x"};
  edge.has_attr = false;
  // Builds one executable with one variant holding only this input; the target is left unset.
  spec.executables.emplace_back().variants.emplace_back().inputs = {edge};
  PipelineFile::FilePtr file = Load(spec);
  ASSERT_NE(file, nullptr);
  const ExecutableEdgeDef* edge_def =
      file->root()->executables()->Get(0)->variants()->Get(0)->inputs()->Get(0);
  EXPECT_EQ(edge_def->attr(), nullptr);
  const TensorAttr attr(edge_def->attr());
  // With the attribute table absent, TensorAttr reports an invalid type and an empty shape.
  EXPECT_EQ(attr.DebugStringShort(), "invalid []");
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace quillmere
