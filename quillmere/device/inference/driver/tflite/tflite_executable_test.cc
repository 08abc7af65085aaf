/*
 * Exercises TfliteExecutable through a TfliteDriver. Each fixture test writes a pipeline from a
 * test spec, loads its first executable, and dispatches it on the driver's first queue over
 * host-mappable float buffers. The cases cover load refusals and their exact messages, the stop at
 * the first bad variant, aliasing of constants and outputs, the per-edge type, shape, index and
 * size checks, a failing kernel, and the fatal edge-count check. Helper tests cover shape equality
 * and the type and shape conversions. One test checks the process-wide operator events and the
 * records that ProcessProfilerEvents writes.
 */
#include "quillmere/device/inference/driver/tflite/tflite_executable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "quillmere/device/base/flatbuffer_file.h"
#include "quillmere/device/inference/driver/tflite/tflite_driver.h"
#include "quillmere/device/ops/random_uniform.h"
#include "tensorflow/lite/kernels/register.h"
#include "tensorflow/lite/profiling/profile_buffer.h"
#include "testing/podvault/status_matchers.h"
#include "testing/quillmere/pipeline_writer.h"
#include "testing/quillmere/tflite_test_pipelines.h"
#include "tracing/event_buffer.h"
#include "tracing/event_registry.h"
#include "tracing/platform.h"

namespace quillmere {
namespace device {
namespace inference {
namespace driver {
namespace tflite {
namespace {

using ::podvault_testing::StatusIs;

// Streams the failing status into the assertion message; the do/while makes the macro a single
// statement.
#define ASSERT_OK(expr)                             \
  do {                                              \
    const absl::Status assert_ok_status = (expr);   \
    ASSERT_TRUE(assert_ok_status.ok()) << assert_ok_status; \
  } while (false)

using ::quillmere_testing::BinarySpec;
using ::quillmere_testing::BoundEdge;
using ::quillmere_testing::ExecutableSpec;
using ::quillmere_testing::FullyConnectedExecutable;
using ::quillmere_testing::FullyConnectedVariant;
using ::quillmere_testing::PipelineOf;
using ::quillmere_testing::TfliteExecutableSpec;
using ::quillmere_testing::VariantSpec;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A kernel whose every invocation fails.
TfLiteRegistration* FailingKernel() {
  // Static, so the registration outlives every interpreter that refers to it. Only invoke is set,
  // so a model using the op loads but fails at Invoke.
  static TfLiteRegistration registration = [] {
    TfLiteRegistration r{};
    r.invoke = [](TfLiteContext*, TfLiteNode*) -> TfLiteStatus { return kTfLiteError; };
    return r;
  }();
  return &registration;
}

std::shared_ptr<::tflite::OpResolver> EngineResolver() {
  // Besides the builtins, only RandomUniform and Fail are registered, so a model naming any other
  // custom op fails to build an interpreter.
  auto resolver = std::make_shared<::tflite::ops::builtin::BuiltinOpResolverWithXNNPACK>(false);
  resolver->AddCustom("RandomUniform", quillmere::ops::Register_RANDOM_UNIFORM(), 1);
  resolver->AddCustom("Fail", FailingKernel(), 1);
  return resolver;
}

// Loads the one executable of a pipeline through a TensorFlow Lite driver and dispatches it on
// the driver's queue over host buffers.
class TfliteExecutableTest : public ::testing::Test {
 protected:
  // Failures while writing or parsing the spec abort the test. Only the driver's load result is
  // returned, so callers can inspect refusals.
  absl::StatusOr<std::unique_ptr<DeviceExecutable>> Load(const ExecutableSpec& executable) {
    auto pipeline = FlatBufferFile<PipelineDef>::FromString(
        std::string("QIPE"), quillmere_testing::WritePipeline(PipelineOf(executable)));
    CHECK_OK(pipeline.status());
    pipeline_ = *std::move(pipeline);
    auto file = FlatBufferFile<ExecutableDef>::Wrap(pipeline_->root()->executables()->Get(0));
    CHECK_OK(file.status());
    return driver_.LoadExecutable(*std::move(file), {});
  }

  std::unique_ptr<DeviceExecutable> LoadOrDie(const ExecutableSpec& executable) {
    auto loaded = Load(executable);
    CHECK_OK(loaded.status());
    return *std::move(loaded);
  }

  // Allocates values.size()*4 bytes, e.g. three floats make a 12-byte buffer, host-mapped so it
  // can be written here and read back with Read.
  std::shared_ptr<Buffer> Floats(const std::vector<float>& values) {
    auto buffer = driver_.allocator()->Allocate(
        MemoryType::kDeviceVisible | MemoryType::kHostLocal,
        BufferUsage::kDispatch | BufferUsage::kTransfer | BufferUsage::kMapping,
        values.size() * sizeof(float));
    CHECK_OK(buffer.status());
    CHECK_OK((*buffer)->WriteData(0, values.data(), values.size() * sizeof(float)));
    return *buffer;
  }

  static std::vector<float> Read(const std::shared_ptr<Buffer>& buffer) {
    // Reads the whole buffer as floats, so an 8-byte buffer reads back as two values.
    std::vector<float> values(buffer->byte_length() / sizeof(float));
    CHECK_OK(buffer->ReadData(0, values.data(), buffer->byte_length()));
    return values;
  }

  // Builds a request for the driver's first queue, with predication defaulting to none and the
  // variant to 0.
  absl::Status Dispatch(DeviceExecutable* executable, const std::vector<BufferBinding>& inputs,
                        const std::vector<BufferBinding>& outputs, int variant_index = 0,
                        Buffer* predication = nullptr) {
    DeviceQueue::DispatchRequest request;
    request.executable = executable;
    request.variant_index = variant_index;
    request.predication.buffer = predication;
    request.input_buffers = inputs;
    request.output_buffers = outputs;
    return driver_.dispatch_queues()[0]->Dispatch(request);
  }

  // The driver runs with one kernel thread.
  TfliteDriver driver_{EngineResolver(), 1};
  std::unique_ptr<FlatBufferFile<PipelineDef>> pipeline_;
};

TEST_F(TfliteExecutableTest, RefusesUnsupportedBinaries) {
  struct Case {
    const char* label;
    absl::optional<BinarySpec> binary;
    const char* message;
  };
  // A missing binary and a binary without a format both reach the format check as empty strings.
  // The data check and the model build are reached only once the format is right.
  for (const Case& c : std::vector<Case>{
           {"format tflite", BinarySpec{std::string("tflite"), std::string("x")},
            "Unsupported executable format 'tflite'; only tflite_flatbuffer is supported"},
           {"no binary", absl::nullopt,
            "Unsupported executable format ''; only tflite_flatbuffer is supported"},
           {"no format", BinarySpec{absl::nullopt, std::string("x")},
            "Unsupported executable format ''; only tflite_flatbuffer is supported"},
           {"no data", BinarySpec{std::string("tflite_flatbuffer"), absl::nullopt},
            "No binary blob present for E"},
           {"corrupt model", BinarySpec{std::string("tflite_flatbuffer"), std::string(64, 'x')},
            "Unable to load model flatbuffer for E"},
           {"unknown operator",
            BinarySpec{std::string("tflite_flatbuffer"),
                       quillmere_testing::CustomOperatorModel("Unknown")},
            "Failed to initialize interpreter for E"},
       }) {
    // Only the binary differs from the working fully connected variant, so each refusal comes from
    // the binary alone.
    VariantSpec variant = FullyConnectedVariant();
    variant.binary = c.binary;
    EXPECT_THAT(Load(TfliteExecutableSpec({variant})).status(),
                StatusIs(absl::StatusCode::kInvalidArgument, c.message))
        << c.label;
  }
}

TEST_F(TfliteExecutableTest, StopsAtTheFirstBadVariant) {
  VariantSpec bad_format = FullyConnectedVariant();
  bad_format.binary->format = "onnx";
  VariantSpec no_data = FullyConnectedVariant();
  no_data.binary->data = absl::nullopt;
  // Variant 0 loads and variant 1 fails on its format. Variant 2's missing data is never reported,
  // because loading stops at variant 1.
  EXPECT_THAT(Load(TfliteExecutableSpec({FullyConnectedVariant(), bad_format, no_data})).status(),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Unsupported executable format 'onnx'; only tflite_flatbuffer is supported"));
}

TEST_F(TfliteExecutableTest, LoadsEveryVariantOrNone) {
  // With write_empty_variants set and no variants, loading succeeds with nothing loaded.
  ExecutableSpec no_variants = TfliteExecutableSpec({});
  no_variants.write_empty_variants = true;
  auto none = Load(no_variants);
  ASSERT_TRUE(none.ok()) << none.status();
  EXPECT_TRUE(static_cast<TfliteExecutable&>(**none).loaded_variants().empty());

  auto two = Load(TfliteExecutableSpec({FullyConnectedVariant(), FullyConnectedVariant()}));
  ASSERT_TRUE(two.ok()) << two.status();
  EXPECT_EQ(static_cast<TfliteExecutable&>(**two).loaded_variants().size(), 2u);
}

TEST_F(TfliteExecutableTest, RefusesWhatTheExecutableCheckRejects) {
  ExecutableSpec executable = FullyConnectedExecutable();
  // Without a target, ValidateExecutableDef refuses the executable before any variant is read.
  executable.target = absl::nullopt;
  EXPECT_THAT(Load(executable).status(),
              StatusIs(absl::StatusCode::kInvalidArgument, HasSubstr("has no target")));
}

TEST_F(TfliteExecutableTest, RefusesBufferReferencesNamingNothing) {
  struct Case {
    absl::optional<int32_t> buffer_index;
    absl::optional<int32_t> tensor_index;
    bool buffer_has_data;
    const char* message;
  };
  // {0, none} and {0, 3} pass both buffer checks and fail on the tensor. {1, 1} and {-1, 1} fall
  // outside the single buffer. {0, 1} without data stops at the data check.
  for (const Case& c : std::vector<Case>{
           {0, absl::nullopt, true,
            "Executable 'E' variant 0 buffer reference 0 names tensor -1, which the model does "
            "not have"},
           {0, 3, true,
            "Executable 'E' variant 0 buffer reference 0 names tensor 3, which the model does "
            "not have"},
           {1, 1, true,
            "Executable 'E' variant 0 buffer reference 0 names buffer 1, which is not present"},
           {-1, 1, true,
            "Executable 'E' variant 0 buffer reference 0 names buffer -1, which is not present"},
           {0, 1, false,
            "Executable 'E' variant 0 buffer reference 0 names buffer 0, which has no data"},
       }) {
    ExecutableSpec executable = FullyConnectedExecutable();
    executable.variants[0].buffer_refs = {{c.buffer_index, c.tensor_index}};
    if (!c.buffer_has_data) executable.dataless_buffers = {0};
    EXPECT_THAT(Load(executable).status(),
                StatusIs(absl::StatusCode::kInvalidArgument, c.message));
  }
}

TEST_F(TfliteExecutableTest, RefusesAliasedBytesOfTheWrongSize) {
  ExecutableSpec executable = FullyConnectedExecutable();
  // Three floats are 12 bytes, which does not fit tensor 1's dims, so aliasing fails as INTERNAL.
  executable.buffers = {quillmere_testing::FloatBytes({1, 2, 3})};
  EXPECT_THAT(Load(executable).status(),
              StatusIs(absl::StatusCode::kInternal,
                       "Failed to alias internal tensor buffer to shared data"));
}

TEST_F(TfliteExecutableTest, RunsOverTheBoundBuffersWithoutCopies) {
  std::unique_ptr<DeviceExecutable> executable = LoadOrDie(FullyConnectedExecutable());
  auto& tflite_executable = static_cast<TfliteExecutable&>(*executable);
  ::tflite::Interpreter& interpreter = *tflite_executable.loaded_variants()[0].interpreter;
  // Tensor 1's data pointer equals the address of buffer 0's bytes inside the executable's
  // definition, so the constant was aliased rather than copied.
  EXPECT_EQ(interpreter.tensor(1)->data.raw_const,
            reinterpret_cast<const char*>(executable->def()->buffers()->Get(0)->data()->data()))
      << "W aliases the pipeline's buffer";

  auto x = Floats({1, 2, 3});
  auto y = Floats({0, 0});
  ASSERT_OK(Dispatch(executable.get(), {{x.get(), TensorAttr(DataType::kFloat32, {1, 3})}},
                     {{y.get(), TensorAttr(DataType::kFloat32, {1, 2})}}));
  // -2 and 12 are the model's output for x = 1, 2, 3.
  EXPECT_THAT(Read(y), ElementsAre(-2, 12));

  auto mapped = y->MapMemory<uint8_t>(MemoryAccess::kRead);
  ASSERT_OK(mapped.status());
  // The output tensor's data pointer equals y's mapped address, so results were written into y
  // directly.
  EXPECT_EQ(interpreter.tensor(2)->data.raw, reinterpret_cast<char*>(mapped->data()))
      << "the interpreter wrote straight into the output buffer";

  // A second run rebinds to other buffers.
  auto x2 = Floats({4, 0, 1});
  auto y2 = Floats({0, 0});
  ASSERT_OK(Dispatch(executable.get(), {{x2.get(), TensorAttr(DataType::kFloat32, {1, 3})}},
                     {{y2.get(), TensorAttr(DataType::kFloat32, {1, 2})}}));
  // After rebinding, y2 gets the new result while y keeps the first run's values, so the second
  // run did not write through the old pointer.
  EXPECT_THAT(Read(y2), ElementsAre(3, 10));
  EXPECT_THAT(Read(y), ElementsAre(-2, 12));
}

TEST_F(TfliteExecutableTest, BindingChecksTypesAndShapes) {
  std::unique_ptr<DeviceExecutable> executable = LoadOrDie(FullyConnectedExecutable());
  auto x = Floats({1, 2, 3});
  auto y = Floats({7, 7});
  const BufferBinding output{y.get(), TensorAttr(DataType::kFloat32, {1, 2})};
  // int32 against the float32 tensor is a type mismatch.
  EXPECT_THAT(Dispatch(executable.get(), {{x.get(), TensorAttr(DataType::kInt32, {1, 3})}},
                       {output}),
              StatusIs(absl::StatusCode::kFailedPrecondition,
                       "Data type mismatch between Executable and tflite for x; executable has "
                       "data type int32 but tflite reports float32"));
  // [1,-1] is refused even though the buffer holds the 12 bytes the tensor needs, since -1 never
  // matches an extent.
  EXPECT_THAT(Dispatch(executable.get(), {{x.get(), TensorAttr(DataType::kFloat32, {1, -1})}},
                       {output}),
              StatusIs(absl::StatusCode::kFailedPrecondition,
                       "Shape mismatch between Executable and tflite for x; executable has shape "
                       "[1,-1] but tflite reports 1,3"));
  // [2,1] has the same two elements as the 1x2 output but a different shape, so it is refused; the
  // input has already passed.
  EXPECT_THAT(Dispatch(executable.get(), {{x.get(), TensorAttr(DataType::kFloat32, {1, 3})}},
                       {{y.get(), TensorAttr(DataType::kFloat32, {2, 1})}}),
              StatusIs(absl::StatusCode::kFailedPrecondition,
                       "Shape mismatch between Executable and tflite for y; executable has shape "
                       "[2,1] but tflite reports 1,2"));
  // y still holds its initial 7, 7 because every refusal came before Invoke.
  EXPECT_THAT(Read(y), ElementsAre(7, 7)) << "nothing ran";

  // The executable stays usable after failed dispatches.
  ASSERT_OK(Dispatch(executable.get(), {{x.get(), TensorAttr(DataType::kFloat32, {1, 3})}},
                     {output}));
  // The same executable and buffers then run normally and overwrite y.
  EXPECT_THAT(Read(y), ElementsAre(-2, 12));
}

TEST_F(TfliteExecutableTest, RefusesUnsupportedTensorTypes) {
  VariantSpec variant;
  variant.inputs.push_back(BoundEdge("x", 6, {2}));
  variant.outputs.push_back(BoundEdge("y", 6, {2}));
  // The model's tensors are INT64, which ConvertDataType does not map, so binding fails as
  // UNIMPLEMENTED on input x before the edge's type is compared.
  variant.binary =
      BinarySpec{std::string("tflite_flatbuffer"),
                 quillmere_testing::PassThroughModel(::tflite::TensorType_INT64)};
  std::unique_ptr<DeviceExecutable> executable = LoadOrDie(TfliteExecutableSpec({variant}));
  auto x = Floats({0, 0, 0, 0});
  auto y = Floats({0, 0, 0, 0});
  // The four-float buffers give 16 bytes, enough for two int64 values, so the refusal comes from
  // the tensor type alone.
  EXPECT_THAT(Dispatch(executable.get(), {{x.get(), TensorAttr(DataType::kInt32, {2})}},
                       {{y.get(), TensorAttr(DataType::kInt32, {2})}}),
              StatusIs(absl::StatusCode::kUnimplemented, "Unsupported tensor data type: x"));
}

TEST_F(TfliteExecutableTest, ReportsAFailingKernel) {
  // The model's operator is the Fail custom op, and the variant carries no buffer references.
  VariantSpec variant = FullyConnectedVariant(quillmere_testing::CustomOperatorModel("Fail"));
  variant.buffer_refs.clear();
  std::unique_ptr<DeviceExecutable> executable = LoadOrDie(TfliteExecutableSpec({variant}));
  auto x = Floats({1, 2, 3});
  auto y = Floats({0, 0});
  // Binding succeeds, so the error comes from Invoke and is reported as INTERNAL.
  EXPECT_THAT(Dispatch(executable.get(), {{x.get(), TensorAttr(DataType::kFloat32, {1, 3})}},
                       {{y.get(), TensorAttr(DataType::kFloat32, {1, 2})}}),
              StatusIs(absl::StatusCode::kInternal, "Inference failed"));
}

TEST_F(TfliteExecutableTest, RefusesRequestsNamingNothing) {
  ExecutableSpec spec = FullyConnectedExecutable();
  // Points output edge 0 at model output position 1. Loading does not check this; only dispatch
  // does.
  spec.variants[0].outputs[0].graph_io_index = 1;
  std::unique_ptr<DeviceExecutable> executable = LoadOrDie(spec);
  auto x = Floats({1, 2, 3});
  auto small_x = Floats({1, 2});
  auto y = Floats({0, 0});
  const std::vector<BufferBinding> outputs = {{y.get(), TensorAttr(DataType::kFloat32, {1, 2})}};
  // Input 0 binds, then output 0 is refused with a message naming both the edge and the absent
  // model output.
  EXPECT_THAT(Dispatch(executable.get(), {{x.get(), TensorAttr(DataType::kFloat32, {1, 3})}},
                       outputs),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Executable 'E' variant 0 output 0 ('y') names model output 1, which the "
                       "model does not have"));
  // Only variant 0 exists, so index 1 is refused before any binding.
  EXPECT_THAT(
      Dispatch(executable.get(), {{x.get(), TensorAttr(DataType::kFloat32, {1, 3})}}, outputs,
               /*variant_index=*/1),
      StatusIs(absl::StatusCode::kInvalidArgument, "Executable 'E' has no variant 1"));
  // Two floats are 8 bytes, against the 12 that the 1x3 float tensor needs.
  EXPECT_THAT(Dispatch(executable.get(),
                       {{small_x.get(), TensorAttr(DataType::kFloat32, {1, 3})}}, outputs),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Executable 'E' variant 0 input 0 ('x') is bound to a buffer of 8 bytes "
                       "but its tensor needs 12"));
}

TEST_F(TfliteExecutableTest, RequestsMustMatchTheEdgeCounts) {
  std::unique_ptr<DeviceExecutable> executable = LoadOrDie(FullyConnectedExecutable());
  auto y = Floats({0, 0});
  const std::vector<BufferBinding> outputs = {{y.get(), TensorAttr(DataType::kFloat32, {1, 2})}};
  // There are no input buffers while the variant has one input edge, so the CHECK in BindInputs
  // aborts the process.
  DeviceQueue::DispatchRequest request;
  request.executable = executable.get();
  request.output_buffers = outputs;
  ::tflite::profiling::NoopProfiler profiler;
  // Run is called directly, without the queue, and the death is matched on the CHECK's text.
  EXPECT_DEATH(static_cast<TfliteExecutable&>(*executable).Run(request, &profiler).IgnoreError(),
               "input_edges.size\\(\\) == dispatch_request.input_buffers.size\\(\\)");
}

TEST(TfliteHelpersTest, ShapesMatchOnlyKnownEqualExtents) {
  struct Case {
    Shape shape;
    std::vector<int> dims;
    bool equal;
  };
  // An empty Shape against empty dims is equal; any -1 makes a pair unequal, even -1 against -1.
  for (const Case& c : std::vector<Case>{
           {Shape(), {}, true},
           {Shape(), {1}, false},
           {Shape({1, 5}), {1, 5}, true},
           {Shape({1, 5}), {1, 4}, false},
           {Shape({1, 5}), {1, 5, 1}, false},
           {Shape({1, -1}), {1, 5}, false},
           {Shape({1, -1}), {1, -1}, false},
           {Shape({1, 5}), {1, -1}, false},
       }) {
    // Each case allocates its own C array and frees it after the check.
    TfLiteIntArray* dims = TfLiteIntArrayCreate(static_cast<int>(c.dims.size()));
    for (size_t i = 0; i < c.dims.size(); ++i) dims->data[i] = c.dims[i];
    EXPECT_EQ(AreTfLiteShapesEqual(c.shape, dims), c.equal) << c.shape;
    TfLiteIntArrayFree(dims);
  }
  // Null dims are never equal, even to the empty shape.
  EXPECT_FALSE(AreTfLiteShapesEqual(Shape(), nullptr));
}

TEST(TfliteHelpersTest, ConvertsTheFiveTypesBothWays) {
  struct Case {
    TfLiteType tflite;
    DataType engine;
  };
  for (const Case& c : std::vector<Case>{{kTfLiteFloat32, DataType::kFloat32},
                                         {kTfLiteInt32, DataType::kInt32},
                                         {kTfLiteUInt8, DataType::kUint8},
                                         {kTfLiteBool, DataType::kBool},
                                         {kTfLiteInt16, DataType::kInt16}}) {
    DataType engine = DataType::kInvalid;
    EXPECT_TRUE(ConvertDataType(c.tflite, &engine));
    EXPECT_EQ(engine, c.engine);
    TfLiteType tflite = kTfLiteNoType;
    EXPECT_TRUE(ConvertDataType(c.engine, &tflite));
    EXPECT_EQ(tflite, c.tflite);
  }
  // Starts at kBool to show that refused conversions leave the output untouched.
  DataType engine = DataType::kBool;
  EXPECT_FALSE(ConvertDataType(kTfLiteInt64, &engine));
  EXPECT_FALSE(ConvertDataType(kTfLiteInt8, &engine));
  EXPECT_EQ(engine, DataType::kBool) << "left untouched";
  // The same check in the other direction: kTfLiteString survives the refused conversion.
  TfLiteType tflite = kTfLiteString;
  EXPECT_FALSE(ConvertDataType(DataType::kInvalid, &tflite));
  EXPECT_EQ(tflite, kTfLiteString);
}

TEST(TfliteHelpersTest, ConvertsShapes) {
  TfLiteIntArray* dims = TfLiteIntArrayCreate(3);
  dims->data[0] = 1;
  dims->data[1] = -1;
  dims->data[2] = 8;
  Shape shape;
  EXPECT_TRUE(ConvertShape(dims, &shape));
  // -1 is copied as an extent; ConvertShape does not reject unknowns.
  EXPECT_EQ(shape, Shape({1, -1, 8}));
  TfLiteIntArrayFree(dims);
  TfLiteIntArray* deep = TfLiteIntArrayCreate(7);
  for (int i = 0; i < 7; ++i) deep->data[i] = 1;
  // Seven dimensions exceed Shape::kMaxRank, so the call fails and shape keeps its earlier value.
  EXPECT_FALSE(ConvertShape(deep, &shape));
  EXPECT_EQ(shape, Shape({1, -1, 8}));
  TfLiteIntArrayFree(deep);
}

// The operator event table is made on first use, so this is the one test that looks it up.
TEST_F(TfliteExecutableTest, OperatorEventsAndTheirRecords) {
  tavel::EventRegistry* registry = tavel::EventRegistry::GetInstance();
  // Counts registry entries before the first lookup, so the 207 new definitions can be found by
  // offset.
  const size_t before = registry->size();
  // The first lookup in the process builds the table, and code 0's id anchors the consecutive ids
  // checked below.
  const int first = GetBuiltinOperatorEventWireId(0);
  ASSERT_EQ(registry->size(), before + 207);
  const std::vector<tavel::EventDefinition> definitions = registry->GetEventDefinitions(before);
  for (int code = 0; code < 207; ++code) {
    EXPECT_EQ(GetBuiltinOperatorEventWireId(code), first + code);
    EXPECT_EQ(definitions[code].wire_id, static_cast<uint32_t>(first + code));
    EXPECT_EQ(definitions[code].event_class, 1u);
  }
  std::string name, arguments;
  // Code 9's event is named after FULLY_CONNECTED and takes one int32 argument.
  definitions[9].AppendName(&name);
  definitions[9].AppendArguments(&arguments);
  EXPECT_EQ(name, "tflite.FULLY_CONNECTED");
  EXPECT_EQ(arguments, "int32 a0");
  // Codes just outside 0 to 206 give -1, and looking them up defines nothing more.
  EXPECT_EQ(GetBuiltinOperatorEventWireId(207), -1);
  EXPECT_EQ(GetBuiltinOperatorEventWireId(-1), -1);
  EXPECT_EQ(registry->size(), before + 207) << "defined once";

  std::unique_ptr<DeviceExecutable> executable = LoadOrDie(FullyConnectedExecutable());
  const TfliteExecutable::LoadedVariant& loaded =
      static_cast<TfliteExecutable&>(*executable).loaded_variants()[0];
  ::tflite::profiling::ProfileEvent invoke;
  invoke.event_type = ::tflite::Profiler::EventType::OPERATOR_INVOKE_EVENT;
  invoke.event_metadata = 0x80000000;  // node 0, with the top bit set
  invoke.begin_timestamp_us = 5000000;
  invoke.end_timestamp_us = 5000250;
  ::tflite::profiling::ProfileEvent other = invoke;
  // A non-invocation event, which ProcessProfilerEvents must skip.
  other.event_type = ::tflite::Profiler::EventType::DEFAULT;

  // An untraced thread records nothing.
  TfliteExecutable::ProcessProfilerEvents(loaded, {&invoke});

  // Installs a buffer for this thread only and removes it again right after the call.
  tavel::EventBuffer buffer(1024);
  tavel::PlatformSetThreadLocalEventBuffer(&buffer);
  TfliteExecutable::ProcessProfilerEvents(loaded, {&invoke, &other});
  tavel::PlatformSetThreadLocalEventBuffer(nullptr);
  // Exactly one record of five slots: the DEFAULT event added nothing.
  ASSERT_EQ(buffer.tail()->size, 5u);
  // The slots are reserved but not published.
  EXPECT_EQ(buffer.tail()->published_size.load(), 0u);
  const uint32_t* slots = buffer.tail()->slots.get();
  // Node 0, found after masking the top bit, runs FULLY_CONNECTED, so slot 0 holds first + 9.
  EXPECT_EQ(slots[0], static_cast<uint32_t>(first + 9));
  EXPECT_EQ(slots[1], AdjustProfilingTimebase(5000000));
  EXPECT_EQ(slots[2], 0x80000000u);
  EXPECT_EQ(slots[3], 2u);
  // Both times pass through the same offset, so 5000250 - 5000000 = 250 survives the conversion.
  EXPECT_EQ(slots[4] - slots[1], 250u);
}

}  // namespace
}  // namespace tflite
}  // namespace driver
}  // namespace inference
}  // namespace device
}  // namespace quillmere
