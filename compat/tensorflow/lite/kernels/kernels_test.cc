/*
 * Runs built-in kernels end to end and checks their outputs against values worked out by hand.
 * Each test writes a small model with ModelWriter or OpModel and builds an interpreter from the
 * builtin resolver. KernelTest::Run builds, allocates, copies float input 0 and invokes, asserting
 * a good status at each step, and output() then reads output 0 of the kept interpreter. Tests that
 * need a non-float input or expect a failure drive the interpreter themselves. OpModel serves
 * models whose inputs are all constant.
 */
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tensorflow/lite/kernels/register.h"
#include "tensorflow/lite/kernels/test_util.h"
#include "tensorflow/lite/testing/model_writer.h"
#include "tensorflow/lite/testing/test_interpreter.h"

namespace tflite {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::FloatNear;
using ::testing::Pointwise;
using testing::BuildTestInterpreter;
using testing::ErrorCollector;
using testing::ModelWriter;

std::vector<int> Dims(const TfLiteTensor* tensor) {
  return std::vector<int>(tensor->dims->data, tensor->dims->data + tensor->dims->size);
}

// The length comes from the tensor's byte count divided by the size of a float, so this is
// meaningful only for float32 tensors.
std::vector<float> Floats(const TfLiteTensor* tensor) {
  return std::vector<float>(tensor->data.f, tensor->data.f + tensor->bytes / sizeof(float));
}

// Builds, allocates, fills input 0 with `input` and invokes.
class KernelTest : public ::testing::Test {
 protected:
  void Run(const ModelWriter& writer, const std::vector<float>& input) {
    // The built interpreter is kept in built_ so that output() can read it after Run returns.
    built_ = BuildTestInterpreter(writer.Finish(), resolver_, &errors_);
    ASSERT_NE(built_->model, nullptr) << errors_.all();
    ASSERT_EQ(built_->build_status, kTfLiteOk) << errors_.all();
    Interpreter& interpreter = *built_->interpreter;
    ASSERT_EQ(interpreter.AllocateTensors(), kTfLiteOk) << errors_.all();
    TfLiteTensor* in = interpreter.input_tensor(0);
    // The input must fill the tensor exactly; otherwise the copy below would under- or over-run
    // in->data.f.
    ASSERT_EQ(in->bytes, input.size() * sizeof(float));
    std::copy(input.begin(), input.end(), in->data.f);
    ASSERT_EQ(interpreter.Invoke(), kTfLiteOk) << errors_.all();
  }
  const TfLiteTensor* output() { return built_->interpreter->output_tensor(0); }

  ops::builtin::BuiltinOpResolver resolver_;
  ErrorCollector errors_;
  std::unique_ptr<testing::TestInterpreter> built_;
};

TEST_F(KernelTest, AddsAConstant) {
  ModelWriter writer;
  int x = writer.AddTensor(TensorType_FLOAT32, {1, 3}, "x");
  int c = writer.AddConstTensor<float>(TensorType_FLOAT32, {1, 3}, {10, 20, 30}, "c");
  int y = writer.AddTensor(TensorType_FLOAT32, {1, 3}, "y");
  writer.AddOperator(BuiltinOperator_ADD, {x, c}, {y}, BuiltinOptions_AddOptions,
                     [](flatbuffers::FlatBufferBuilder& b) { return CreateAddOptions(b).Union(); });
  writer.SetInputs({x});
  writer.SetOutputs({y});
  Run(writer, {1, 2, 3});
  EXPECT_THAT(Floats(output()), ElementsAre(11, 22, 33));
}

// The [2, 1] constant is added across each row. Row 0 becomes {1, 6, 7} - 5 = {-4, 1, 2}, which
// RELU clamps to {0, 1, 2}. Row 1 becomes {1, 2, 3} + 1 = {2, 3, 4}.
TEST_F(KernelTest, AddBroadcastsAndAppliesActivation) {
  ModelWriter writer;
  int x = writer.AddTensor(TensorType_FLOAT32, {2, 3}, "x");
  int c = writer.AddConstTensor<float>(TensorType_FLOAT32, {2, 1}, {-5, 1}, "c");
  int y = writer.AddTensor(TensorType_FLOAT32, {2, 3}, "y");
  writer.AddOperator(BuiltinOperator_ADD, {x, c}, {y}, BuiltinOptions_AddOptions,
                     [](flatbuffers::FlatBufferBuilder& b) {
                       return CreateAddOptions(b, ActivationFunctionType_RELU).Union();
                     });
  writer.SetInputs({x});
  writer.SetOutputs({y});
  Run(writer, {1, 6, 7, 1, 2, 3});
  EXPECT_THAT(Dims(output()), ElementsAre(2, 3));
  EXPECT_THAT(Floats(output()), ElementsAre(0, 1, 2, 2, 3, 4));
}

// Each output is a dot product of an input row with a weight row, plus that unit's bias. For x =
// {1, 2, 3}, w0 = {1, 0, -1} gives -2 + 0.5, and w1 = {2, 2, 2} gives 12 - 1.
TEST_F(KernelTest, FullyConnectedWithBias) {
  ModelWriter writer;
  int x = writer.AddTensor(TensorType_FLOAT32, {2, 3}, "x");
  int w = writer.AddConstTensor<float>(TensorType_FLOAT32, {2, 3}, {1, 0, -1, 2, 2, 2}, "w");
  int bias = writer.AddConstTensor<float>(TensorType_FLOAT32, {2}, {0.5f, -1}, "b");
  int y = writer.AddTensor(TensorType_FLOAT32, {2, 2}, "y");
  writer.AddOperator(BuiltinOperator_FULLY_CONNECTED, {x, w, bias}, {y},
                     BuiltinOptions_FullyConnectedOptions, [](flatbuffers::FlatBufferBuilder& b) {
                       return CreateFullyConnectedOptions(b).Union();
                     });
  writer.SetInputs({x});
  writer.SetOutputs({y});
  Run(writer, {1, 2, 3, 4, 5, 6});
  EXPECT_THAT(Dims(output()), ElementsAre(2, 2));
  EXPECT_THAT(Floats(output()), ElementsAre(1 - 3 + 0.5f, 12 - 1, 4 - 6 + 0.5f, 30 - 1));
}

TEST_F(KernelTest, FullyConnectedWithoutBiasKeepsDimensions) {
  ModelWriter writer;
  int x = writer.AddTensor(TensorType_FLOAT32, {1, 2, 2}, "x");
  int w = writer.AddConstTensor<float>(TensorType_FLOAT32, {1, 2}, {3, -1}, "w");
  int y = writer.AddTensor(TensorType_FLOAT32, {1, 2, 1}, "y");
  // Bias slot -1 is omitted. keep_num_dims keeps the [1, 2, 1] shape: {1, 2}·{3, -1} = 1 and {5,
  // 4}·{3, -1} = 11.
  writer.AddOperator(BuiltinOperator_FULLY_CONNECTED, {x, w, -1}, {y},
                     BuiltinOptions_FullyConnectedOptions, [](flatbuffers::FlatBufferBuilder& b) {
                       return CreateFullyConnectedOptions(b, ActivationFunctionType_NONE,
                                                          FullyConnectedOptionsWeightsFormat_DEFAULT,
                                                          /*keep_num_dims=*/true)
                           .Union();
                     });
  writer.SetInputs({x});
  writer.SetOutputs({y});
  Run(writer, {1, 2, 5, 4});
  EXPECT_THAT(Dims(output()), ElementsAre(1, 2, 1));
  EXPECT_THAT(Floats(output()), ElementsAre(1, 11));
}

// An embedding lookup: rows of a constant table picked by the input's positions.
TEST_F(KernelTest, GatherRowsByPosition) {
  ModelWriter writer;
  int table = writer.AddConstTensor<float>(TensorType_FLOAT32, {3, 2}, {0, 1, 10, 11, 20, 21},
                                           "table");
  int ids = writer.AddTensor(TensorType_INT32, {4}, "ids");
  int y = writer.AddTensor(TensorType_FLOAT32, {4, 2}, "y");
  writer.AddOperator(BuiltinOperator_GATHER, {table, ids}, {y}, BuiltinOptions_GatherOptions,
                     [](flatbuffers::FlatBufferBuilder& b) {
                       return CreateGatherOptions(b, 0).Union();
                     });
  writer.SetInputs({ids});
  writer.SetOutputs({y});
  // Built here rather than through Run, because the input is int32 and Run copies floats.
  built_ = BuildTestInterpreter(writer.Finish(), resolver_, &errors_);
  ASSERT_EQ(built_->build_status, kTfLiteOk) << errors_.all();
  Interpreter& interpreter = *built_->interpreter;
  ASSERT_EQ(interpreter.AllocateTensors(), kTfLiteOk) << errors_.all();
  int32_t* positions = interpreter.typed_input_tensor<int32_t>(0);
  const std::vector<int32_t> wanted = {2, 0, 0, 1};
  std::copy(wanted.begin(), wanted.end(), positions);
  ASSERT_EQ(interpreter.Invoke(), kTfLiteOk) << errors_.all();
  // Positions {2, 0, 0, 1} pick rows {20, 21}, {0, 1}, {0, 1} and {10, 11}.
  EXPECT_THAT(Floats(output()), ElementsAre(20, 21, 0, 1, 0, 1, 10, 11));

  // A position outside the table fails the run instead of reading past it.
  positions[1] = 3;
  // 3 equals the table's row count, so it lies just past the valid range [0, 3).
  EXPECT_EQ(interpreter.Invoke(), kTfLiteError);
  EXPECT_THAT(errors_.all(), ::testing::HasSubstr("outside [0, 3)"));
  // Negative positions are refused as well.
  positions[1] = -1;
  EXPECT_EQ(interpreter.Invoke(), kTfLiteError);
}

TEST_F(KernelTest, ReshapeFromOptionsAndFromShapeInput) {
  // Both forms infer one -1 dimension from the 6 elements. The shape input {-1, 2} gives 3, and
  // the options {3, -1} give 2. The data keep their order either way.
  for (bool from_input : {false, true}) {
    SCOPED_TRACE(from_input ? "shape input" : "options");
    ModelWriter writer;
    int x = writer.AddTensor(TensorType_FLOAT32, {2, 3}, "x");
    int y = writer.AddTensor(TensorType_FLOAT32, {3, 2}, "y");
    if (from_input) {
      int shape = writer.AddConstTensor<int32_t>(TensorType_INT32, {2}, {-1, 2}, "shape");
      writer.AddOperator(BuiltinOperator_RESHAPE, {x, shape}, {y});
    } else {
      writer.AddOperator(BuiltinOperator_RESHAPE, {x}, {y}, BuiltinOptions_ReshapeOptions,
                         [](flatbuffers::FlatBufferBuilder& b) {
                           return CreateReshapeOptions(b, b.CreateVector<int32_t>({3, -1}))
                               .Union();
                         });
    }
    writer.SetInputs({x});
    writer.SetOutputs({y});
    Run(writer, {1, 2, 3, 4, 5, 6});
    EXPECT_THAT(Dims(output()), ElementsAre(3, 2));
    EXPECT_THAT(Floats(output()), ElementsAre(1, 2, 3, 4, 5, 6));
  }
}

TEST_F(KernelTest, ReshapeRefusesAMismatchedElementCount) {
  ModelWriter writer;
  int x = writer.AddTensor(TensorType_FLOAT32, {2, 3}, "x");
  int y = writer.AddTensor(TensorType_FLOAT32, {4}, "y");
  writer.AddOperator(BuiltinOperator_RESHAPE, {x}, {y}, BuiltinOptions_ReshapeOptions,
                     [](flatbuffers::FlatBufferBuilder& b) {
                       return CreateReshapeOptions(b, b.CreateVector<int32_t>({4})).Union();
                     });
  writer.SetInputs({x});
  writer.SetOutputs({y});
  // The model itself builds; only preparation finds that 6 elements cannot fill shape {4}, so
  // AllocateTensors reports the failure.
  auto built = BuildTestInterpreter(writer.Finish(), resolver_, &errors_);
  ASSERT_EQ(built->build_status, kTfLiteOk);
  EXPECT_EQ(built->interpreter->AllocateTensors(), kTfLiteError);
  EXPECT_THAT(errors_.all(), ::testing::HasSubstr("failed to prepare"));
}

TEST_F(KernelTest, SoftmaxOverTheLastDimension) {
  ModelWriter writer;
  int x = writer.AddTensor(TensorType_FLOAT32, {2, 2}, "x");
  int y = writer.AddTensor(TensorType_FLOAT32, {2, 2}, "y");
  writer.AddOperator(BuiltinOperator_SOFTMAX, {x}, {y}, BuiltinOptions_SoftmaxOptions,
                     [](flatbuffers::FlatBufferBuilder& b) {
                       return CreateSoftmaxOptions(b, 1.0f).Union();
                     });
  writer.SetInputs({x});
  writer.SetOutputs({y});
  // Row 1 differs by ln 3, giving 1/(1+3) = 0.25 and 3/4 = 0.75. Taking exp(1000) directly would
  // overflow a float, so these values appear only when the kernel avoids that.
  Run(writer, {0, 0, 1000, 1000 + std::log(3.0f)});
  EXPECT_THAT(Floats(output()), Pointwise(FloatNear(1e-5f), {0.5f, 0.5f, 0.25f, 0.75f}));
}

// Bool bytes in a model may hold any value: any nonzero byte reads as true.
TEST(BoolInputTest, NonzeroBytesReadAsTrue) {
  {
    testing::OpModel m;
    // Byte 142 is neither 0 nor 1, yet it must cast to 1.
    int in = m.Const(TensorType_BOOL, {3}, std::vector<uint8_t>{0, 142, 1});
    int out = m.Output(TensorType_INT32);
    m.Op(BuiltinOperator_CAST, {in}, {out});
    ASSERT_TRUE(m.Build()) << m.errors();
    ASSERT_TRUE(m.Invoke()) << m.errors();
    EXPECT_EQ(m.Get<int32_t>(0), (std::vector<int32_t>{0, 1, 1}));
  }
  {
    testing::OpModel m;
    int cond = m.Const(TensorType_BOOL, {2}, std::vector<uint8_t>{7, 0});
    int x = m.Const(TensorType_INT32, {2}, std::vector<int32_t>{1, 2});
    int y = m.Const(TensorType_INT32, {2}, std::vector<int32_t>{3, 4});
    int out = m.Output(TensorType_INT32);
    // Condition byte 7 picks x[0] = 1, and 0 picks y[1] = 4.
    m.Op(BuiltinOperator_SELECT_V2, {cond, x, y}, {out});
    ASSERT_TRUE(m.Build()) << m.errors();
    ASSERT_TRUE(m.Invoke()) << m.errors();
    EXPECT_EQ(m.Get<int32_t>(0), (std::vector<int32_t>{1, 4}));
  }
}

// An omitted input (-1) where the operator has no optional input fails in preparation.
TEST(MissingInputTest, FailsWhenPreparing) {
  testing::OpModel m;
  int in = m.Input(TensorType_FLOAT32, {2, 3});
  int out = m.Output(TensorType_FLOAT32);
  // Both of SLICE's begin and size inputs are -1, so preparation finds them missing and Build
  // reports false.
  m.Op(BuiltinOperator_SLICE, {in, -1, -1}, {out});
  EXPECT_FALSE(m.Build());
}

}  // namespace
}  // namespace tflite
