/*
 * Tests how a test driver turns an ExecutableDef into a DeviceExecutable. Variants keep file order
 * and expose their edges' attributes. Present empty vectors are accepted while absent ones are
 * refused. Each malformed field gives an InvalidArgument naming the executable, the variant index,
 * the edge index and the edge name. Building an executable directly around a file without a target
 * ends the process. Files come either from the pipeline writer through the fixture or, for empty
 * vectors, from a flatbuffer built by hand.
 */
#include "quillmere/device/inference/device_executable.h"

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/podvault/status_matchers.h"
#include "testing/quillmere/pipeline_writer.h"
#include "testing/quillmere/test_device_driver.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

using ::podvault_testing::StatusIs;
using ::quillmere_testing::EdgeSpec;
using ::quillmere_testing::ExecutableSpec;
using ::quillmere_testing::PipelineSpec;
using ::quillmere_testing::TestDeviceDriver;
using ::quillmere_testing::VariantSpec;
using ::testing::HasSubstr;

// Every spec built here is named encoder, which every expected message repeats, and has a target
// unless a case resets it.
ExecutableSpec Executable(std::vector<VariantSpec> variants) {
  ExecutableSpec executable;
  executable.name = "encoder";
  executable.target = quillmere_testing::TargetSpec{"tflite", "cpu", 1};
  executable.variants = std::move(variants);
  return executable;
}

VariantSpec Variant(std::vector<EdgeSpec> inputs, std::vector<EdgeSpec> outputs) {
  VariantSpec variant;
  variant.inputs = std::move(inputs);
  variant.outputs = std::move(outputs);
  return variant;
}

// Loads the first executable of a pipeline holding `executable` through a test driver.
class DeviceExecutableTest : public ::testing::Test {
 protected:
  // Writes a pipeline holding one executable, reads it back, wraps its first executable table and
  // hands that file to driver_. CHECK_OK stops the test on a writer or reader failure, so only the
  // driver's status comes back.
  absl::StatusOr<std::unique_ptr<DeviceExecutable>> Load(const ExecutableSpec& executable) {
    PipelineSpec spec;
    spec.executables.push_back(executable);
    auto pipeline = FlatBufferFile<PipelineDef>::FromString(std::string("QIPE"),
                                                            quillmere_testing::WritePipeline(spec));
    CHECK_OK(pipeline.status());
    // Keeps the pipeline file, whose bytes hold the table given to Wrap, in the fixture after Load
    // returns; each Load replaces the previous one.
    pipeline_ = *std::move(pipeline);
    auto file = FlatBufferFile<ExecutableDef>::Wrap(pipeline_->root()->executables()->Get(0));
    CHECK_OK(file.status());
    return driver_.LoadExecutable(*std::move(file), {});
  }

  TestDeviceDriver driver_{"tflite"};
  std::unique_ptr<FlatBufferFile<PipelineDef>> pipeline_;
};

TEST_F(DeviceExecutableTest, BuildsVariantsInFileOrder) {
  EdgeSpec quantized("ids", 3, {1, 8});
  quantized.quantization = quillmere_testing::QuantizationSpec{4, 0.5};
  // Variant 0 has a quantized input and a -1 dimension, variant 1 has edges given only by name,
  // and variant 2 has a rank-0 input.
  auto executable = Load(Executable({
      Variant({quantized}, {{"logits", 8, {1, -1}}}),
      Variant({{"x"}}, {{"y"}}),
      Variant({{"a", 6, {}}, {"b", 1, {2}}}, {{"c"}}),
  }));
  ASSERT_TRUE(executable.ok()) << executable.status();
  const DeviceExecutable& e = **executable;
  EXPECT_EQ(e.driver(), &driver_);
  EXPECT_EQ(e.target().ToString(), "tflite:cpu:fixed");
  ASSERT_EQ(e.variants().size(), 3u);
  // A variant's def must be the table at the same index in the file, which shows that the order is
  // kept.
  EXPECT_EQ(e.variants()[0].def(), e.def()->variants()->Get(0));
  EXPECT_EQ(e.variants()[0].inputs()[0].DebugStringShort(), "uint8 [1,8]");
  // zero_point comes from the first field of the QuantizationSpec given above.
  EXPECT_EQ(e.variants()[0].inputs()[0].quantization.zero_point, 4);
  EXPECT_EQ(e.variants()[0].outputs()[0].DebugStringShort(), "float32 [1,-1]");
  ASSERT_EQ(e.variants()[2].inputs().size(), 2u);
  EXPECT_EQ(e.variants()[2].inputs()[1].DebugStringShort(), "bool [2]");
  EXPECT_EQ(e.variants()[2].def(), e.def()->variants()->Get(2));
}

// The writer leaves empty vectors out, so these files are built by hand: an executable with
// `variant_count` variants whose inputs and outputs vectors are present and empty.
absl::StatusOr<std::unique_ptr<DeviceExecutable>> LoadWithEmptyVectors(
    TestDeviceDriver* driver, int variant_count, flatbuffers::FlatBufferBuilder* builder) {
  // The builder belongs to the caller, so the bytes under the span last as long as the caller
  // keeps it; each call needs its own builder.
  auto target = CreateTargetDef(*builder, builder->CreateString("tflite"));
  std::vector<flatbuffers::Offset<ExecutableVariantDef>> variants;
  for (int i = 0; i < variant_count; ++i) {
    // One empty vector per variant, used as both that variant's inputs and its outputs.
    auto no_edges = builder->CreateVector(std::vector<flatbuffers::Offset<ExecutableEdgeDef>>{});
    variants.push_back(CreateExecutableVariantDef(*builder, 1, no_edges, no_edges));
  }
  builder->Finish(CreateExecutableDef(*builder, builder->CreateString("empty"), target,
                                      builder->CreateVector(variants)));
  auto file = FlatBufferFile<ExecutableDef>::WrapBuffer(
      absl::nullopt, absl::MakeConstSpan(builder->GetBufferPointer(), builder->GetSize()));
  CHECK_OK(file.status());
  return driver->LoadExecutable(*std::move(file), {});
}

TEST_F(DeviceExecutableTest, EmptyVectorsAreValid) {
  flatbuffers::FlatBufferBuilder no_variants;
  // Zero variants written as a present empty vector load fine, unlike Executable({}) in the next
  // test, which the writer leaves out and the driver refuses with "has no variants".
  auto executable = LoadWithEmptyVectors(&driver_, 0, &no_variants);
  ASSERT_TRUE(executable.ok()) << executable.status();
  EXPECT_TRUE((*executable)->variants().empty());

  flatbuffers::FlatBufferBuilder no_edges;
  executable = LoadWithEmptyVectors(&driver_, 2, &no_edges);
  ASSERT_TRUE(executable.ok()) << executable.status();
  ASSERT_EQ((*executable)->variants().size(), 2u);
  EXPECT_TRUE((*executable)->variants()[1].inputs().empty());
  EXPECT_TRUE((*executable)->variants()[1].outputs().empty());
}

// Each case breaks one rule; the messages count variants and edges from 0 and quote the edge name.
// The writer leaves empty vectors out, which is how the "no inputs" and "no outputs" cases arise.
TEST_F(DeviceExecutableTest, RefusesWhatTheDataModelExcludes) {
  EdgeSpec no_attr("x");
  no_attr.has_attr = false;
  VariantSpec zero_stride = Variant({{"a"}}, {{"b"}});
  // Put on the second variant so that the message must report variant index 1.
  zero_stride.dispatch_stride = 0;
  // `Variant({}, ...)` leaves the empty inputs vector out of the file.
  ExecutableSpec no_target = Executable({Variant({{"a"}}, {{"b"}})});
  no_target.target.reset();
  EdgeSpec nan_scale("q", 3, {2, 4});
  nan_scale.quantization =
      quillmere_testing::QuantizationSpec{128, std::numeric_limits<float>::quiet_NaN()};
  // Infinity and a negative value are refused like NaN, while the scale 0.5 in the first test is
  // accepted.
  EdgeSpec infinite_scale = nan_scale;
  infinite_scale.quantization->scale = std::numeric_limits<float>::infinity();
  EdgeSpec negative_scale = nan_scale;
  negative_scale.quantization->scale = -0.5;
  struct Case {
    ExecutableSpec executable;
    const char* message;
  };
  for (const Case& c : std::vector<Case>{
           {no_target, "Executable 'encoder' has no target"},
           {Executable({}), "Executable 'encoder' has no variants"},
           {Executable({Variant({}, {{"b"}})}), "Executable 'encoder' variant 0 has no inputs"},
           {Executable({Variant({{"a"}}, {})}), "Executable 'encoder' variant 0 has no outputs"},
           {Executable({Variant({{"a"}}, {{"b"}}), zero_stride}),
            "Executable 'encoder' variant 1 has dispatch stride 0 below 1"},
           {Executable({Variant({{"a"}, no_attr}, {{"b"}})}),
            "Executable 'encoder' variant 0 input 1 'x' has no tensor attributes"},
           {Executable({Variant({{"a"}}, {{"b", 5, {1}}})}),
            "Executable 'encoder' variant 0 output 0 'b' has unsupported data type 5"},
           {Executable({Variant({{"a", 8, {1, 1, 1, 1, 1, 1, 1}}}, {{"b"}})}),
            "Executable 'encoder' variant 0 input 0 'a' has rank 7 above the maximum of 6"},
           {Executable({Variant({{"a", 8, {1, -2}}}, {{"b"}})}),
            "Executable 'encoder' variant 0 input 0 'a' has dimension -2 below -1"},
           {Executable({Variant({{"a"}}, {nan_scale})}),
            "Executable 'encoder' variant 0 output 0 'q' has quantization scale nan"},
           {Executable({Variant({infinite_scale}, {{"b"}})}),
            "Executable 'encoder' variant 0 input 0 'q' has quantization scale inf"},
           {Executable({Variant({negative_scale}, {{"b"}})}),
            "Executable 'encoder' variant 0 input 0 'q' has quantization scale -0.5"},
       }) {
    EXPECT_THAT(Load(c.executable).status(),
                StatusIs(absl::StatusCode::kInvalidArgument, c.message));
  }
}

// Builds a TestDeviceExecutable straight from the file, without going through LoadExecutable, and
// expects the process to stop with a message containing "has no target".
TEST_F(DeviceExecutableTest, DriversThatSkipTheCheckStopTheProcess) {
  ExecutableSpec no_target = Executable({Variant({{"a"}}, {{"b"}})});
  no_target.target.reset();
  PipelineSpec spec;
  spec.executables.push_back(no_target);
  auto pipeline = FlatBufferFile<PipelineDef>::FromString(std::string("QIPE"),
                                                          quillmere_testing::WritePipeline(spec));
  ASSERT_TRUE(pipeline.ok());
  auto file = FlatBufferFile<ExecutableDef>::Wrap((*pipeline)->root()->executables()->Get(0));
  ASSERT_TRUE(file.ok());
  EXPECT_DEATH(quillmere_testing::TestDeviceExecutable(&driver_, *std::move(file)),
               "has no target");
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace quillmere
