// ADD, float32: output = activation(input1 + input2), with numpy-style broadcasting.

#include <vector>

#include "tensorflow/lite/c/builtin_op_data.h"
#include "tensorflow/lite/c/common.h"
#include "tensorflow/lite/kernels/builtin_op_kernels.h"
#include "tensorflow/lite/kernels/kernel_util.h"

namespace tflite {
namespace ops {
namespace builtin {
namespace add {
namespace {

// Only float32 is accepted on both inputs and the output. The output is sized to the broadcast of
// the two input shapes, and CalculateShapeForBroadcast fails the node when those shapes cannot be
// broadcast.
TfLiteStatus Prepare(TfLiteContext* context, TfLiteNode* node) {
  TF_LITE_ENSURE_EQ(context, NumInputs(node), 2);
  TF_LITE_ENSURE_EQ(context, NumOutputs(node), 1);
  const TfLiteTensor* input1;
  const TfLiteTensor* input2;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 0, &input1));
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 1, &input2));
  TF_LITE_ENSURE_OK(context, GetOutputSafe(context, node, 0, &output));
  TF_LITE_ENSURE_TYPES_EQ(context, input1->type, kTfLiteFloat32);
  TF_LITE_ENSURE_TYPES_EQ(context, input2->type, kTfLiteFloat32);
  TF_LITE_ENSURE_TYPES_EQ(context, output->type, kTfLiteFloat32);
  TfLiteIntArray* output_shape;
  TF_LITE_ENSURE_OK(context, CalculateShapeForBroadcast(context, input1, input2, &output_shape));
  return context->ResizeTensor(context, output, output_shape);
}

// Strides of `input` over the output's rank, 0 along broadcast dimensions.
std::vector<int64_t> BroadcastStrides(const TfLiteTensor* input, int rank) {
  // Missing leading dimensions keep stride 0, and the loop walks from the innermost dimension
  // outward. Example: input [3, 1] over rank 3 gives, for i=0, dim 1 and so stride 0; for i=1, dim
  // 3 and so stride 1. The first entry is never touched, so the result is {0, 1, 0}.
  std::vector<int64_t> strides(rank, 0);
  int64_t stride = 1;
  for (int i = 0; i < input->dims->size; ++i) {
    const int axis = input->dims->size - 1 - i;
    const int dim = input->dims->data[axis];
    strides[rank - 1 - i] = dim == 1 ? 0 : stride;
    stride *= dim;
  }
  return strides;
}

TfLiteStatus Eval(TfLiteContext* context, TfLiteNode* node) {
  const auto* params = static_cast<const TfLiteAddParams*>(node->builtin_data);
  // A node without builtin data is evaluated with no activation.
  const TfLiteFusedActivation activation = params != nullptr ? params->activation : kTfLiteActNone;
  const TfLiteTensor* input1;
  const TfLiteTensor* input2;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 0, &input1));
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 1, &input2));
  TF_LITE_ENSURE_OK(context, GetOutputSafe(context, node, 0, &output));
  const float* a = input1->data.f;
  const float* b = input2->data.f;
  float* out = output->data.f;
  const int64_t count = NumElements(output);
  // With equal shapes the output has the same element count as each input, so all three share one
  // flat index.
  if (HaveSameShapes(input1, input2)) {
    for (int64_t i = 0; i < count; ++i) out[i] = ActivationFunction(activation, a[i] + b[i]);
    return kTfLiteOk;
  }
  const int rank = output->dims->size;
  const std::vector<int64_t> a_strides = BroadcastStrides(input1, rank);
  const std::vector<int64_t> b_strides = BroadcastStrides(input2, rank);
  std::vector<int> position(rank, 0);
  int64_t a_offset = 0;
  int64_t b_offset = 0;
  // Output elements are written in row-major order, while a_offset and b_offset track the matching
  // input elements through the broadcast strides.
  for (int64_t i = 0; i < count; ++i) {
    out[i] = ActivationFunction(activation, a[a_offset] + b[b_offset]);
    // Advance the output position like an odometer, keeping both input offsets in step.
    for (int axis = rank - 1; axis >= 0; --axis) {
      a_offset += a_strides[axis];
      b_offset += b_strides[axis];
      if (++position[axis] < output->dims->data[axis]) break;
      // The axis has wrapped, so position[axis] now equals its size. Subtracting stride times that
      // size undoes every step taken along the axis, and the loop then carries into the next outer
      // axis. With strides {0, 1, 0} over output [2, 3, 4], the middle axis adds 1 three times and
      // then subtracts 3.
      a_offset -= a_strides[axis] * position[axis];
      b_offset -= b_strides[axis] * position[axis];
      position[axis] = 0;
    }
  }
  return kTfLiteOk;
}

}  // namespace
}  // namespace add

// The record supplies only Prepare and Eval, so this kernel keeps no per-node state.
TfLiteRegistration* Register_ADD() {
  static TfLiteRegistration registration = {
      nullptr, nullptr, add::Prepare, add::Eval, nullptr, 0, nullptr, 0, nullptr, nullptr, 0};
  return &registration;
}

}  // namespace builtin
}  // namespace ops
}  // namespace tflite
