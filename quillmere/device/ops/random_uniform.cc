/*
 * Implements a TensorFlow Lite custom kernel that fills its output with uniform draws from rand().
 * Prepare checks for one input and one output, reseeds rand(), and resizes the output so that each
 * value of the one-dimensional int32 input becomes one output dimension. Eval then fills every
 * element, either as a float scaled into the unit interval or mapped onto the uint8 range that the
 * output's quantisation gives [0, 1). Init and Free only pair up a placeholder allocation, and all
 * calls share one static registration record.
 */
#include "quillmere/device/ops/random_uniform.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "tensorflow/lite/kernels/kernel_util.h"

namespace quillmere {
namespace ops {
namespace {

using ::tflite::GetInput;
using ::tflite::GetOutput;
using ::tflite::NumDimensions;
using ::tflite::NumInputs;
using ::tflite::NumOutputs;

constexpr unsigned int kSeed = 0xDEADBEEF;
// rand() scaled into the unit interval: 2^-31.
constexpr float kRandScale = 1.0f / 2147483648.0f;

// Each call advances the process-wide rand() state seeded in Prepare.
float NextUnit() { return static_cast<float>(std::rand()) * kRandScale; }

// The node keeps no state; it gets a placeholder block so that init and free pair up.
void* RandomUniformInit(TfLiteContext* /*context*/, const char* /*buffer*/, size_t /*length*/) {
  return new int32_t(0);
}

void RandomUniformFree(TfLiteContext* /*context*/, void* buffer) {
  delete static_cast<int32_t*>(buffer);
}

TfLiteStatus RandomUniformPrepare(TfLiteContext* context, TfLiteNode* node) {
  TF_LITE_ENSURE_EQ(context, NumInputs(node), 1);
  TF_LITE_ENSURE_EQ(context, NumOutputs(node), 1);
  // Reseeding here rather than in Eval restarts the sequence each time the node is prepared, while
  // repeated Eval calls continue it.
  std::srand(kSeed);
  const TfLiteTensor* input = GetInput(context, node, 0);
  TF_LITE_ENSURE(context, input != nullptr);
  TfLiteTensor* output = GetOutput(context, node, 0);
  TF_LITE_ENSURE(context, output != nullptr);
  TF_LITE_ENSURE_EQ(context, input->type, kTfLiteInt32);
  TF_LITE_ENSURE_EQ(context, NumDimensions(input), 1);
  TF_LITE_ENSURE(context, output->type == kTfLiteFloat32 || output->type == kTfLiteUInt8);
  if (output->type == kTfLiteUInt8) {
    TF_LITE_ENSURE(context, output->params.scale > 0.0);
  }
  // The input's length is the output rank: input values {2, 3} give a 2 × 3 output.
  const int rank = input->dims->data[0];
  TfLiteIntArray* output_dims = TfLiteIntArrayCreate(rank);
  TF_LITE_ENSURE(context, output_dims != nullptr);
  for (int i = 0; i < rank; ++i) output_dims->data[i] = input->data.i32[i];
  // ResizeTensor takes ownership of output_dims.
  return context->ResizeTensor(context, output, output_dims);
}

TfLiteStatus RandomUniformEval(TfLiteContext* context, TfLiteNode* node) {
  TfLiteTensor* output = GetOutput(context, node, 0);
  TF_LITE_ENSURE(context, output != nullptr);
  int64_t count = 1;
  // A zero dimension makes count 0, so nothing is written.
  for (int i = 0; i < output->dims->size; ++i) count *= output->dims->data[i];
  if (output->type == kTfLiteFloat32) {
    for (int64_t i = 0; i < count; ++i) output->data.f[i] = NextUnit();
  } else {
    // The quantised image of [0, 1): zero point up to zero point + 1/scale, capped at 255.
    const int32_t zero_point = output->params.zero_point;
    const double inverse_scale = 1.0 / static_cast<double>(output->params.scale);
    const int32_t top = static_cast<int32_t>(
        std::fmin(static_cast<double>(zero_point) + std::trunc(inverse_scale), 255.0));
    const float range = static_cast<float>(int64_t{top} - zero_point);
    const float offset = static_cast<float>(zero_point);
    for (int64_t i = 0; i < count; ++i) {
      // fma rounds u × range + offset once, and the cast to int64 truncates toward zero.
      output->data.uint8[i] =
          static_cast<uint8_t>(static_cast<int64_t>(std::fma(NextUnit(), range, offset)));
    }
  }
  return kTfLiteOk;
}

}  // namespace

TfLiteRegistration* Register_RANDOM_UNIFORM() {
  static TfLiteRegistration registration = {
      RandomUniformInit, RandomUniformFree, RandomUniformPrepare, RandomUniformEval,
      /*profiling_string=*/nullptr, /*builtin_code=*/0, /*custom_name=*/nullptr, /*version=*/0,
      /*registration_external=*/nullptr, /*async_kernel=*/nullptr, /*inplace_operator=*/0};
  return &registration;
}

}  // namespace ops
}  // namespace quillmere
