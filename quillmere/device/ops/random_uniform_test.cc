/*
 * Tests the RandomUniform kernel by building one-node models with ModelWriter, a constant shape
 * tensor feeding one output. Each model runs through a test interpreter with the kernel registered
 * under the engine's name. AllocateTensors runs Prepare, so shape and type errors surface there,
 * and Invoke runs Eval. Expected values come from ExpectedDraws, which repeats the kernel's
 * seeding and scaling. Because both share the process-wide rand() state, each comparison must
 * follow a fresh Prepare with no other draws in between, unless a test shifts the sequence on
 * purpose.
 */
#include "quillmere/device/ops/random_uniform.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tensorflow/lite/kernels/register.h"
#include "tensorflow/lite/testing/model_writer.h"
#include "tensorflow/lite/testing/test_interpreter.h"

namespace quillmere {
namespace ops {
namespace {

using ::testing::ContainsRegex;
using ::testing::Each;
using ::testing::Ge;
using ::testing::HasSubstr;
using ::testing::Le;
using ::tflite::testing::ModelWriter;

// The values the kernel draws: rand() after seeding with 0xDEADBEEF, scaled by 2^-31.
std::vector<float> ExpectedDraws(int count) {
  // Reseeds the shared generator itself, so calling it also resets the sequence any kernel is
  // reading.
  std::srand(0xDEADBEEF);
  std::vector<float> draws;
  for (int i = 0; i < count; ++i) draws.push_back(static_cast<float>(std::rand()) / 2147483648.0f);
  return draws;
}

// One RandomUniform node: a constant shape input and one output, registered as the engine does.
class RandomUniformTest : public ::testing::Test {
 protected:
  RandomUniformTest() { resolver_.AddCustom("RandomUniform", Register_RANDOM_UNIFORM(), 1); }

  template <typename T>
  bool Build(tflite::TensorType input_type, std::vector<int> input_shape, std::vector<T> dims,
             tflite::TensorType output_type, ModelWriter::Quantization quantization = {}) {
    ModelWriter writer;
    const int input = writer.AddConstTensor<T>(input_type, std::move(input_shape), dims, "shape");
    // Empty shape: Prepare supplies the real one.
    const int output = writer.AddTensor(output_type, {}, "random", 0, std::move(quantization));
    writer.AddCustomOperator("RandomUniform", {input}, {output});
    // No graph inputs: the shape is a constant, available at Prepare.
    writer.SetInputs({});
    writer.SetOutputs({output});
    built_ = tflite::testing::BuildTestInterpreter(writer.Finish(), resolver_, &errors_);
    // Success needs both a built interpreter and AllocateTensors, where Prepare runs.
    return built_->build_status == kTfLiteOk &&
           built_->interpreter->AllocateTensors() == kTfLiteOk;
  }

  const TfLiteTensor* output() { return built_->interpreter->output_tensor(0); }

  template <typename T>
  std::vector<T> Values() {
    const TfLiteTensor* t = output();
    const T* data = reinterpret_cast<const T*>(t->data.raw);
    // The element count comes from the byte size, so a zero-element output gives an empty vector.
    return std::vector<T>(data, data + t->bytes / sizeof(T));
  }

  tflite::ops::builtin::BuiltinOpResolverWithXNNPACK resolver_{false};
  tflite::testing::ErrorCollector errors_;
  std::unique_ptr<tflite::testing::TestInterpreter> built_;
};

TEST_F(RandomUniformTest, RegistrationIsOneStaticRecord) {
  const TfLiteRegistration* registration = Register_RANDOM_UNIFORM();
  EXPECT_EQ(registration, Register_RANDOM_UNIFORM());
  EXPECT_EQ(registration->custom_name, nullptr);
  EXPECT_EQ(registration->version, 0);
  EXPECT_EQ(registration->builtin_code, 0);
  EXPECT_EQ(registration->profiling_string, nullptr);
}

TEST_F(RandomUniformTest, FloatOutputTakesTheInputsShapeAndTheSeededSequence) {
  ASSERT_TRUE(Build<int32_t>(tflite::TensorType_INT32, {2}, {2, 3}, tflite::TensorType_FLOAT32))
      << errors_.all();
  ASSERT_EQ(built_->interpreter->Invoke(), kTfLiteOk) << errors_.all();
  const TfLiteTensor* t = output();
  ASSERT_EQ(t->dims->size, 2);
  EXPECT_EQ(t->dims->data[0], 2);
  EXPECT_EQ(t->dims->data[1], 3);
  const std::vector<float> values = Values<float>();
  ASSERT_EQ(values.size(), 6u);
  EXPECT_THAT(values, Each(Ge(0.0f)));
  EXPECT_THAT(values, Each(Le(1.0f)));
  // The output matches the first six draws after seeding, in row-major order.
  EXPECT_EQ(values, ExpectedDraws(6));
}

TEST_F(RandomUniformTest, Uint8CoversTheQuantisedUnitInterval) {
  struct Case {
    float scale;
    int zero_point;
    int low, high;  // the smallest and largest values of 4000 draws
  };
  for (const Case& c : std::vector<Case>{
           {0.125f, 0, 0, 7},
           {0.125f, 10, 10, 17},
           {0.1f, 0, 0, 8},  // 1 / 0.1f is just below 10: m = 9
           {0.001f, 0, 0, 254},  // capped at 255
       }) {
    // Expected extremes follow from top = min(zero_point + trunc(1/scale), 255): 0 + 8 gives 0..7,
    // 10 + 8 gives 10..17, and 0 + 1000 is capped to 255, giving 0..254.
    ASSERT_TRUE(Build<int32_t>(tflite::TensorType_INT32, {1}, {4000}, tflite::TensorType_UINT8,
                               {{c.scale}, {c.zero_point}, 0}))
        << errors_.all();
    ASSERT_EQ(built_->interpreter->Invoke(), kTfLiteOk) << errors_.all();
    const std::vector<uint8_t> values = Values<uint8_t>();
    ASSERT_EQ(values.size(), 4000u);
    EXPECT_EQ(*std::min_element(values.begin(), values.end()), c.low) << c.scale;
    EXPECT_EQ(*std::max_element(values.begin(), values.end()), c.high) << c.scale;
    // m is the kernel's top, one above the largest value.
    const int m = c.high + 1;
    const std::vector<float> draws = ExpectedDraws(3);
    for (int i = 0; i < 3; ++i) {
      // Recomputes the first three elements by scaling the same draws onto m - zero_point steps
      // above the zero point.
      EXPECT_EQ(values[i], static_cast<int>(draws[i] * (m - c.zero_point) + c.zero_point))
          << c.scale << " element " << i;
    }
  }
}

TEST_F(RandomUniformTest, EveryPrepareReseeds) {
  ASSERT_TRUE(Build<int32_t>(tflite::TensorType_INT32, {1}, {4}, tflite::TensorType_FLOAT32));
  ASSERT_EQ(built_->interpreter->Invoke(), kTfLiteOk);
  const std::vector<float> first = Values<float>();
  // Building again runs Prepare, which reseeds; Invoke alone doesn't.
  ASSERT_TRUE(Build<int32_t>(tflite::TensorType_INT32, {1}, {4}, tflite::TensorType_FLOAT32));
  std::rand();  // draws between Prepare and Eval shift the sequence
  ASSERT_EQ(built_->interpreter->Invoke(), kTfLiteOk);
  const std::vector<float> expected = ExpectedDraws(5);
  EXPECT_EQ(first, std::vector<float>(expected.begin(), expected.begin() + 4));
  // The first output is draws 1 to 4; the second, after one extra rand(), is draws 2 to 5.
  EXPECT_EQ(Values<float>(), std::vector<float>(expected.begin() + 1, expected.end()));
}

TEST_F(RandomUniformTest, ZeroElementsWriteNothing) {
  ASSERT_TRUE(Build<int32_t>(tflite::TensorType_INT32, {2}, {0, 3}, tflite::TensorType_FLOAT32));
  EXPECT_EQ(built_->interpreter->Invoke(), kTfLiteOk);
  // A 0 × 3 output has no bytes, and Eval still succeeds.
  EXPECT_EQ(output()->bytes, 0u);
}

TEST_F(RandomUniformTest, PrepareRefusesWrongTensors) {
  // An int64 shape input fails the int32 check.
  EXPECT_FALSE(
      Build<int64_t>(tflite::TensorType_INT64, {2}, {2, 3}, tflite::TensorType_FLOAT32));
  EXPECT_THAT(errors_.all(), ContainsRegex("random_uniform\\.cc:[0-9]+ input->type != "
                                           "kTfLiteInt32 \\(4 != 2\\)"));

  // A 1 × 2 shape tensor fails the one-dimension check.
  EXPECT_FALSE(
      Build<int32_t>(tflite::TensorType_INT32, {1, 2}, {2, 3}, tflite::TensorType_FLOAT32));
  EXPECT_THAT(errors_.all(), HasSubstr("NumDimensions(input) != 1 (2 != 1)"));

  EXPECT_FALSE(Build<int32_t>(tflite::TensorType_INT32, {2}, {2, 3}, tflite::TensorType_INT32));
  EXPECT_THAT(errors_.all(),
              ContainsRegex("random_uniform\\.cc:[0-9]+ output->type == kTfLiteFloat32 \\|\\| "
                            "output->type == kTfLiteUInt8 was not true\\."));

  // A uint8 output without quantisation has scale 0, which Prepare refuses.
  EXPECT_FALSE(Build<int32_t>(tflite::TensorType_INT32, {1}, {3}, tflite::TensorType_UINT8));
  EXPECT_THAT(errors_.all(), HasSubstr("output->params.scale > 0.0 was not true."));
}

TEST_F(RandomUniformTest, PrepareRefusesOtherInputCounts) {
  ModelWriter writer;
  const int a = writer.AddConstTensor<int32_t>(tflite::TensorType_INT32, {1}, {2}, "a");
  const int b = writer.AddConstTensor<int32_t>(tflite::TensorType_INT32, {1}, {2}, "b");
  const int output = writer.AddTensor(tflite::TensorType_FLOAT32, {}, "random");
  writer.AddCustomOperator("RandomUniform", {a, b}, {output});
  writer.SetOutputs({output});
  built_ = tflite::testing::BuildTestInterpreter(writer.Finish(), resolver_, &errors_);
  ASSERT_EQ(built_->build_status, kTfLiteOk) << errors_.all();
  // The model builds; the input-count check fires only when AllocateTensors runs Prepare.
  EXPECT_NE(built_->interpreter->AllocateTensors(), kTfLiteOk);
  EXPECT_THAT(errors_.all(), HasSubstr("NumInputs(node) != 1 (2 != 1)"));
}

}  // namespace
}  // namespace ops
}  // namespace quillmere
