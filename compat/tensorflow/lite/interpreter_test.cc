/*
 * Tests what a built Interpreter does with small float models written by ModelWriter. Most tests
 * use the y = x + c model or the two-signature model. Every InterpreterTest test calls Build
 * first; the fixture then keeps the TestInterpreter, which owns the interpreter and the model
 * bytes its constant tensors point into, for the rest of the test. The tests cover constant
 * aliasing and read-only parameter replacement, resize limits, outputs held in caller memory, the
 * required AllocateTensors-before-Invoke order, signature lookup and runners, profiling, thread
 * counts, and releasing dynamic tensors.
 */
#include "tensorflow/lite/interpreter.h"

#include <cstring>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tensorflow/lite/external_cpu_backend_context.h"
#include "tensorflow/lite/interpreter_options.h"
#include "tensorflow/lite/kernels/register.h"
#include "tensorflow/lite/testing/model_writer.h"
#include "tensorflow/lite/testing/test_interpreter.h"

namespace tflite {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using testing::BuildTestInterpreter;
using testing::ErrorCollector;
using testing::ModelWriter;

// Copies the tensor's dims into a vector so matchers and equality can compare shapes.
std::vector<int> Dims(const TfLiteTensor* tensor) {
  return std::vector<int>(tensor->dims->data, tensor->dims->data + tensor->dims->size);
}

// y = x + c with c a constant of shape [1, 3].
std::string AddConstantModel() {
  // Tensors are numbered in the order they are added: x is 0, c is 1, y is 2. Later tests rely on
  // tensor(1) being the constant.
  ModelWriter writer;
  int x = writer.AddTensor(TensorType_FLOAT32, {1, 3}, "x");
  int c = writer.AddConstTensor<float>(TensorType_FLOAT32, {1, 3}, {1, 2, 3}, "c");
  int y = writer.AddTensor(TensorType_FLOAT32, {1, 3}, "y");
  writer.AddOperator(BuiltinOperator_ADD, {x, c}, {y});
  writer.SetInputs({x});
  writer.SetOutputs({y});
  return writer.Finish();
}

class InterpreterTest : public ::testing::Test {
 protected:
  // ASSERT inside this void helper only returns from Build. On a failed build interpreter_ stays
  // null for the rest of the test.
  void Build(std::string model) {
    // built_ must outlive interpreter_, which points into it, and keeps the model bytes the
    // constants alias.
    built_ = BuildTestInterpreter(std::move(model), resolver_, &errors_);
    ASSERT_EQ(built_->build_status, kTfLiteOk) << errors_.all();
    interpreter_ = built_->interpreter.get();
  }

  ops::builtin::BuiltinOpResolver resolver_;
  ErrorCollector errors_;
  std::unique_ptr<testing::TestInterpreter> built_;
  Interpreter* interpreter_ = nullptr;
};

TEST_F(InterpreterTest, ConstantTensorsAliasTheModelBytes) {
  Build(AddConstantModel());
  const TfLiteTensor* constant = interpreter_->tensor(1);
  // kTfLiteMmapRo marks data read in place from the model rather than copied into the arena.
  EXPECT_EQ(constant->allocation_type, kTfLiteMmapRo);
  const char* begin = built_->model_bytes.data();
  EXPECT_GE(constant->data.raw_const, begin);
  // The whole of c's data, not only its start, lies within the model bytes.
  EXPECT_LE(constant->data.raw_const + constant->bytes, begin + built_->model_bytes.size());
  EXPECT_STREQ(constant->name, "c");
}

TEST_F(InterpreterTest, SetTensorParametersReadOnlyAliasesTheCallersBytes) {
  Build(AddConstantModel());
  // Only 4-byte alignment is promised for the caller's bytes.
  alignas(16) float storage[4] = {0, 100, 200, 300};
  // storage is 16-aligned, so &storage[1] is 4 bytes past that boundary; the bytes hold 100, 200
  // and 300.
  const char* bytes = reinterpret_cast<const char*>(&storage[1]);
  const TfLiteTensor* before = interpreter_->tensor(1);
  // The same type, name and shape as before, with only the data pointer and size replaced.
  ASSERT_EQ(interpreter_->SetTensorParametersReadOnly(1, before->type, before->name,
                                                      Dims(before), TfLiteQuantizationParams{},
                                                      bytes, 3 * sizeof(float)),
            kTfLiteOk)
      << errors_.all();
  // The interpreter keeps the caller's pointer rather than a copy, so storage must stay alive
  // through Invoke.
  EXPECT_EQ(interpreter_->tensor(1)->data.raw_const, bytes);
  ASSERT_EQ(interpreter_->AllocateTensors(), kTfLiteOk);
  float* input = interpreter_->typed_input_tensor<float>(0);
  input[0] = 1;
  input[1] = 2;
  input[2] = 3;
  ASSERT_EQ(interpreter_->Invoke(), kTfLiteOk);
  const float* output = interpreter_->typed_output_tensor<float>(0);
  // x = {1, 2, 3} plus c = {100, 200, 300} gives {101, 202, 303}, proving ADD read the new bytes.
  EXPECT_THAT(std::vector<float>(output, output + 3), ElementsAre(101, 202, 303));
}

TEST_F(InterpreterTest, SetTensorParametersReadOnlyKeepsLegacyQuantization) {
  Build(AddConstantModel());
  float storage[3] = {};
  // Legacy per-tensor parameters: scale 0.5 and zero point 7.
  ASSERT_EQ(interpreter_->SetTensorParametersReadOnly(
                1, kTfLiteFloat32, "c", {1, 3}, TfLiteQuantizationParams{0.5f, 7},
                reinterpret_cast<const char*>(storage), sizeof(storage)),
            kTfLiteOk);
  EXPECT_FLOAT_EQ(interpreter_->tensor(1)->params.scale, 0.5f);
  EXPECT_EQ(interpreter_->tensor(1)->params.zero_point, 7);
  // Besides params, the tensor also carries an affine quantization block.
  EXPECT_EQ(interpreter_->tensor(1)->quantization.type, kTfLiteAffineQuantization);
}

TEST_F(InterpreterTest, SetTensorParametersReadOnlyRefusesAWrongSize) {
  Build(AddConstantModel());
  // Two floats are 8 bytes, but shape {1, 3} needs 12, so the size check refuses the call.
  float storage[2] = {};
  EXPECT_EQ(interpreter_->SetTensorParametersReadOnly(
                1, kTfLiteFloat32, "c", {1, 3}, TfLiteQuantizationParams{},
                reinterpret_cast<const char*>(storage), sizeof(storage)),
            kTfLiteError);
  // Tensor index 99 is out of range for a three-tensor model.
  EXPECT_EQ(interpreter_->SetTensorParametersReadOnly(
                99, kTfLiteFloat32, "c", {1}, TfLiteQuantizationParams{},
                reinterpret_cast<const char*>(storage), sizeof(float)),
            kTfLiteError);
}

// Kernels compute sizes and strides in signed 64 bits, over an empty tensor's other dimensions
// too: shapes whose nonzero dimensions multiply past that, in bytes, are refused.
TEST_F(InterpreterTest, ResizeRefusesShapesBeyondSignedSixtyFourBitBytes) {
  Build(AddConstantModel());
  // The input is x, with shape [1, 3] float.
  const int input = interpreter_->inputs()[0];
  // Each case holds a shape and whether ResizeInputTensor accepts it. Only nonzero dimensions
  // enter the product, which times 4 bytes must stay within signed 64 bits.
  const struct {
    std::vector<int> dims;
    bool accepted;
  } cases[] = {
      {{0, 512}, true},
      {{0, 1 << 30, 1 << 30}, true},      // 2^62 bytes of float, were it not empty
      {{1 << 30, 1 << 30, 1}, true},      // 2^62 bytes, never allocated here
      {{1 << 30, 1 << 30, 2}, false},     // 2^63 bytes
      {{0, 1 << 30, 1 << 30, 2}, false},  // empty, but the rest as above
      {{0, INT32_MAX, INT32_MAX, INT32_MAX}, false},
  };
  // Every case resizes the same input in turn; a refused shape must not stop later cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.dims));
    EXPECT_EQ(interpreter_->ResizeInputTensor(input, c.dims) == kTfLiteOk, c.accepted)
        << errors_.all();
    // An accepted resize must record exactly the requested dims.
    if (c.accepted) {
      EXPECT_EQ(Dims(interpreter_->tensor(input)), c.dims);
    }
  }
}

// The caller's output block is written in place on every run and never freed or moved (ASan
// reports a free of the stack arrays).
TEST_F(InterpreterTest, CustomOutputReceivesResultsInPlace) {
  // The constant-add model: the output is x + {1, 2, 3}.
  Build(AddConstantModel());
  // Allocate first so the output has an arena block, which the loop then frees and replaces.
  ASSERT_EQ(interpreter_->AllocateTensors(), kTfLiteOk);
  float first[3] = {};
  float second[3] = {};
  for (float* buffer : {first, second}) {
    TfLiteTensor* output = interpreter_->tensor(interpreter_->outputs()[0]);
    // Releases whatever the output held before switching it to caller memory.
    TfLiteTensorDataFree(output);
    // kTfLiteCustom marks the block as the caller's, so the interpreter must neither free nor
    // reallocate it.
    output->allocation_type = kTfLiteCustom;
    output->data.f = buffer;
    float* input = interpreter_->typed_input_tensor<float>(0);
    // 10 or 20 plus c[0] = 1 gives 11 or 21. Zeros in the other lanes leave c's 2 and 3.
    input[0] = buffer == first ? 10 : 20;
    input[1] = input[2] = 0;
    ASSERT_EQ(interpreter_->Invoke(), kTfLiteOk) << errors_.all();
    // Invoke must not have swapped the caller's pointer for another block.
    EXPECT_EQ(interpreter_->tensor(interpreter_->outputs()[0])->data.f, buffer);
  }
  EXPECT_THAT(first, ElementsAre(11, 2, 3));
  // first still holds its own run's result after second took over, so each run wrote only the
  // block set at that time.
  EXPECT_THAT(second, ElementsAre(21, 2, 3));
  // Allocating again leaves the caller's block where it is.
  ASSERT_EQ(interpreter_->ResizeInputTensor(interpreter_->inputs()[0], {1, 3}), kTfLiteOk);
  // The resize to the same shape leaves data.f on second.
  EXPECT_EQ(interpreter_->tensor(interpreter_->outputs()[0])->data.f, second);
}

TEST_F(InterpreterTest, InvokeBeforeAllocateFails) {
  // Invoke fails before AllocateTensors.
  Build(AddConstantModel());
  EXPECT_EQ(interpreter_->Invoke(), kTfLiteError);
  ASSERT_EQ(interpreter_->AllocateTensors(), kTfLiteOk);
  // Tensor 0 is x. Resizing it invalidates the allocation.
  ASSERT_EQ(interpreter_->ResizeInputTensor(0, {2, 3}), kTfLiteOk);
  // After a resize, Invoke fails again until AllocateTensors is called.
  EXPECT_EQ(interpreter_->Invoke(), kTfLiteError);
  EXPECT_EQ(interpreter_->ResizeInputTensor(1, {2, 3}), kTfLiteError) << "constant tensor";
  // Negative dimensions are refused on resize as well.
  EXPECT_EQ(interpreter_->ResizeInputTensor(0, {-1, 3}), kTfLiteError);
}

// Two signatures, each on its own subgraph: "encoder_0" adds a constant, "double" adds its input
// to itself.
std::string TwoSignatureModel() {
  // Both subgraphs use ADD. "double" feeds x to both of its inputs, so y = 2x.
  ModelWriter writer;
  int ids = writer.AddTensor(TensorType_FLOAT32, {1, 3}, "ids");
  int paddings = writer.AddTensor(TensorType_FLOAT32, {1, 3}, "paddings");
  int encodings = writer.AddTensor(TensorType_FLOAT32, {1, 3}, "encodings");
  writer.AddOperator(BuiltinOperator_ADD, {ids, paddings}, {encodings});
  writer.SetInputs({ids, paddings});
  writer.SetOutputs({encodings});
  writer.AddSignature("encoder_0",
                      {{"feeds:src_ids:00", ids}, {"feeds:src_paddings:00", paddings}},
                      {{"fetches:src_encs:00", encodings}}, 0);
  // AddSubgraph returns the new subgraph's index; tensors added after it go into that subgraph.
  const int second = writer.AddSubgraph("double");
  int x = writer.AddTensor(TensorType_FLOAT32, {1, 1}, "x");
  int y = writer.AddTensor(TensorType_FLOAT32, {1, 1}, "y");
  writer.AddOperator(BuiltinOperator_ADD, {x, x}, {y});
  writer.SetInputs({x});
  writer.SetOutputs({y});
  writer.AddSignature("double", {{"x", x}}, {{"y", y}}, second);
  return writer.Finish();
}

TEST_F(InterpreterTest, SignaturesListAsWritten) {
  Build(TwoSignatureModel());
  std::vector<std::string> keys;
  // signature_keys gives pointers, so they are copied to compare by value.
  for (const std::string* key : interpreter_->signature_keys()) keys.push_back(*key);
  EXPECT_THAT(keys, ElementsAre("encoder_0", "double"));
  // Inputs map signature names to tensor indices 0 and 1 of subgraph 0, in the order added.
  EXPECT_THAT(interpreter_->signature_inputs("encoder_0"),
              ElementsAre(Pair("feeds:src_ids:00", 0u), Pair("feeds:src_paddings:00", 1u)));
  EXPECT_THAT(interpreter_->signature_outputs("encoder_0"),
              ElementsAre(Pair("fetches:src_encs:00", 2u)));
  // Lookup by key is exact: "encoder" is only a prefix of "encoder_0" and finds nothing.
  EXPECT_TRUE(interpreter_->signature_inputs("encoder").empty());
  EXPECT_EQ(interpreter_->GetSignatureRunner("encoder"), nullptr);
  // Both subgraphs from the model exist in the interpreter.
  EXPECT_EQ(interpreter_->subgraphs_size(), 2u);
}

TEST_F(InterpreterTest, ResizedSignatureInputsGiveOutputsOfThatShape) {
  Build(TwoSignatureModel());
  // Looks up each input's tensor index through the signature, then resizes both to [2, 5] so the
  // two ADD operands stay the same shape.
  ASSERT_EQ(interpreter_->ResizeInputTensor(interpreter_->signature_inputs("encoder_0").at(
                                                "feeds:src_ids:00"),
                                            {2, 5}),
            kTfLiteOk);
  ASSERT_EQ(interpreter_->ResizeInputTensor(interpreter_->signature_inputs("encoder_0").at(
                                                "feeds:src_paddings:00"),
                                            {2, 5}),
            kTfLiteOk);
  // Allocation after the resizes sizes the inputs to 2 * 5 floats, which the next lines check.
  ASSERT_EQ(interpreter_->AllocateTensors(), kTfLiteOk) << errors_.all();
  TfLiteTensor* ids = interpreter_->input_tensor_by_signature("feeds:src_ids:00", "encoder_0");
  TfLiteTensor* paddings =
      interpreter_->input_tensor_by_signature("feeds:src_paddings:00", "encoder_0");
  ASSERT_EQ(ids->bytes, 10 * sizeof(float));
  for (int i = 0; i < 10; ++i) {
    ids->data.f[i] = static_cast<float>(i);
    paddings->data.f[i] = 100;
  }
  ASSERT_EQ(interpreter_->Invoke(), kTfLiteOk) << errors_.all();
  const TfLiteTensor* encodings =
      interpreter_->output_tensor_by_signature("fetches:src_encs:00", "encoder_0");
  EXPECT_THAT(Dims(encodings), ElementsAre(2, 5));
  // Element 9 is ids 9 plus padding 100.
  EXPECT_FLOAT_EQ(encodings->data.f[9], 109);
}

TEST_F(InterpreterTest, SecondSignatureRunsOnItsOwnSubgraph) {
  Build(TwoSignatureModel());
  // The runner works on the "double" subgraph, not the primary one.
  SignatureRunner* runner = interpreter_->GetSignatureRunner("double");
  ASSERT_NE(runner, nullptr);
  EXPECT_THAT(std::vector<std::string>(runner->input_names().begin(),
                                       runner->input_names().end()),
              ElementsAre("x"));
  ASSERT_EQ(runner->ResizeInputTensor("x", {2, 5}), kTfLiteOk);
  // An unknown input name is refused rather than ignored.
  EXPECT_EQ(runner->ResizeInputTensor("nope", {2, 5}), kTfLiteError);
  ASSERT_EQ(runner->AllocateTensors(), kTfLiteOk) << errors_.all();
  TfLiteTensor* x = runner->input_tensor("x");
  for (int i = 0; i < 10; ++i) x->data.f[i] = static_cast<float>(i);
  ASSERT_EQ(runner->Invoke(), kTfLiteOk) << errors_.all();
  const TfLiteTensor* y = runner->output_tensor("y");
  EXPECT_THAT(Dims(y), ElementsAre(2, 5));
  // y = x + x, so element 7 gives 14.
  EXPECT_FLOAT_EQ(y->data.f[7], 14);
  // The primary subgraph was never allocated by this runner.
  EXPECT_EQ(interpreter_->Invoke(), kTfLiteError);
}

// Records each BeginEvent as tag/type/node/subgraph and each EndEvent handle. BeginEvent returns
// the new event count, so handles start at 1.
class RecordingProfiler : public Profiler {
 public:
  uint32_t BeginEvent(const char* tag, EventType type, int64_t node, int64_t subgraph) override {
    events.push_back(std::string(tag) + "/" + std::to_string(static_cast<int>(type)) + "/" +
                     std::to_string(node) + "/" + std::to_string(subgraph));
    // The returned handle is the event's 1-based position in events, which ended is matched
    // against.
    return static_cast<uint32_t>(events.size());
  }
  void EndEvent(uint32_t handle) override { ended.push_back(handle); }
  std::vector<std::string> events;
  std::vector<uint32_t> ended;
};

TEST_F(InterpreterTest, ProfilerSeesOneEventPerNode) {
  Build(AddConstantModel());
  RecordingProfiler profiler;
  interpreter_->SetProfiler(&profiler);
  ASSERT_EQ(interpreter_->AllocateTensors(), kTfLiteOk);
  // Only this Invoke runs with the profiler attached. The one after SetProfiler(nullptr) must add
  // no events.
  ASSERT_EQ(interpreter_->Invoke(), kTfLiteOk);
  interpreter_->SetProfiler(nullptr);
  ASSERT_EQ(interpreter_->Invoke(), kTfLiteOk);
  // One ADD node at node index 0 in subgraph 0 gives exactly one event.
  EXPECT_THAT(profiler.events, ElementsAre("ADD/2/0/0"));
  // Handle 1 was ended, so every BeginEvent got its EndEvent.
  EXPECT_THAT(profiler.ended, ElementsAre(1u));
  EXPECT_EQ(interpreter_->node_and_registration(0)->second.builtin_code, BuiltinOperator_ADD);
  // The model has one node, so index 1 gives null rather than an error.
  EXPECT_EQ(interpreter_->node_and_registration(1), nullptr);
}

// Records the thread count the interpreter passes down to the CPU backend context.
class ThreadCountBackend : public TfLiteInternalBackendContext {
 public:
  explicit ThreadCountBackend(int* threads) : threads_(threads) {}
  void SetMaxNumThreads(int max_num_threads) override { *threads_ = max_num_threads; }
  void ClearCaches() override {}

 private:
  int* threads_;
};

TEST_F(InterpreterTest, ThreadCountReachesTheSharedCpuContext) {
  Build(AddConstantModel());
  int threads = 0;
  ExternalCpuBackendContext cpu_context;
  cpu_context.set_internal_backend_context(std::make_unique<ThreadCountBackend>(&threads));
  // Registered as the CPU backend context, so SetNumThreads must reach it.
  interpreter_->SetExternalContext(kTfLiteCpuBackendContext, &cpu_context);
  ASSERT_EQ(interpreter_->SetNumThreads(3), kTfLiteOk);
  EXPECT_EQ(threads, 3);
  // The count also reaches the primary subgraph's context as recommended_num_threads.
  EXPECT_EQ(interpreter_->primary_subgraph().context()->recommended_num_threads, 3);
  // -2 is below the smallest accepted value, -1.
  EXPECT_EQ(interpreter_->SetNumThreads(-2), kTfLiteError);
}

// RESHAPE with a computed shape makes a dynamic intermediate; with the option on, it is freed
// once the last reader has run, while the graph output survives.
TEST_F(InterpreterTest, DynamicTensorsAreReleasedAfterTheirLastReader) {
  ModelWriter writer;
  int x = writer.AddTensor(TensorType_FLOAT32, {4}, "x");
  int shape = writer.AddTensor(TensorType_INT32, {2}, "shape");
  // The shape left empty here is computed at run time from the "shape" input's values, so RESHAPE
  // makes this tensor dynamic.
  int reshaped = writer.AddTensor(TensorType_FLOAT32, {}, "reshaped");
  int y = writer.AddTensor(TensorType_FLOAT32, {}, "y");
  writer.AddOperator(BuiltinOperator_RESHAPE, {x, shape}, {reshaped});
  // SoftmaxOptions with beta 1.0. The SOFTMAX kernel requires builtin options.
  writer.AddOperator(BuiltinOperator_SOFTMAX, {reshaped}, {y}, BuiltinOptions_SoftmaxOptions,
                     [](flatbuffers::FlatBufferBuilder& b) {
                       return CreateSoftmaxOptions(b, 1.0f).Union();
                     });
  writer.SetInputs({x, shape});
  writer.SetOutputs({y});
  Build(writer.Finish());
  InterpreterOptions options;
  options.SetEnsureDynamicTensorsAreReleased();
  // The option is applied after building and takes effect during Invoke.
  ASSERT_EQ(interpreter_->ApplyOptions(&options), kTfLiteOk);
  ASSERT_EQ(interpreter_->AllocateTensors(), kTfLiteOk) << errors_.all();
  std::fill_n(interpreter_->typed_input_tensor<float>(0), 4, 0.0f);
  int32_t* dims = interpreter_->typed_input_tensor<int32_t>(1);
  // Reshapes the four values to [2, 2].
  dims[0] = 2;
  dims[1] = 2;
  ASSERT_EQ(interpreter_->Invoke(), kTfLiteOk) << errors_.all();
  const TfLiteTensor* output = interpreter_->tensor(y);
  EXPECT_THAT(Dims(output), ElementsAre(2, 2));
  // Softmax over a last dimension of size 2 with all-zero inputs gives 1/2 for each element.
  EXPECT_FLOAT_EQ(output->data.f[3], 0.5f);
  EXPECT_EQ(interpreter_->tensor(reshaped)->allocation_type, kTfLiteDynamic);
  // SOFTMAX is the last and only reader of reshaped, so its block is gone after Invoke. y is a
  // graph output and keeps its data.
  EXPECT_EQ(interpreter_->tensor(reshaped)->data.raw, nullptr) << "released after SOFTMAX";

  // A new shape at run time flows through without another AllocateTensors.
  dims[0] = 4;
  // Shape [4, 1] makes each softmax row a single element.
  dims[1] = 1;
  ASSERT_EQ(interpreter_->Invoke(), kTfLiteOk) << errors_.all();
  EXPECT_THAT(Dims(interpreter_->tensor(y)), ElementsAre(4, 1));
  // A single-element softmax row gives exactly 1.
  EXPECT_FLOAT_EQ(interpreter_->tensor(y)->data.f[3], 1.0f);
}

}  // namespace
}  // namespace tflite
