// SOFTMAX, float32, over the last dimension: output = exp(beta * (x - max)) / sum.

#include <algorithm>
#include <cmath>

#include "tensorflow/lite/c/builtin_op_data.h"
#include "tensorflow/lite/c/common.h"
#include "tensorflow/lite/kernels/builtin_op_kernels.h"
#include "tensorflow/lite/kernels/kernel_util.h"

namespace tflite {
namespace ops {
namespace builtin {
namespace softmax {
namespace {

// Checks one float32 input of rank at least 1 and one float32 output, and sizes the output like
// the input; builtin_data must be present because Eval reads beta from it.
TfLiteStatus Prepare(TfLiteContext* context, TfLiteNode* node) {
  TF_LITE_ENSURE(context, node->builtin_data != nullptr);
  TF_LITE_ENSURE_EQ(context, NumInputs(node), 1);
  TF_LITE_ENSURE_EQ(context, NumOutputs(node), 1);
  const TfLiteTensor* input;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 0, &input));
  TF_LITE_ENSURE_OK(context, GetOutputSafe(context, node, 0, &output));
  TF_LITE_ENSURE_TYPES_EQ(context, input->type, kTfLiteFloat32);
  TF_LITE_ENSURE_TYPES_EQ(context, output->type, kTfLiteFloat32);
  TF_LITE_ENSURE(context, NumDimensions(input) >= 1);
  // A copy, because ResizeTensor takes ownership of the array it is given.
  TfLiteIntArray* output_shape = TfLiteIntArrayCopy(input->dims);
  if (output_shape == nullptr) return kTfLiteError;
  return context->ResizeTensor(context, output, output_shape);
}

// Treats the input as rows of the last dimension: [2, 3] gives depth 3 and 2 rows, each normalised
// alone. Subtracting the row maximum makes the largest term exp(0) = 1, so with positive beta no
// term overflows and the sum is at least 1.
TfLiteStatus Eval(TfLiteContext* context, TfLiteNode* node) {
  const auto* params = static_cast<const TfLiteSoftmaxParams*>(node->builtin_data);
  const TfLiteTensor* input;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 0, &input));
  TF_LITE_ENSURE_OK(context, GetOutputSafe(context, node, 0, &output));
  const int depth = SizeOfDimension(input, NumDimensions(input) - 1);
  // An empty last dimension means no elements; returning here also keeps max_element and the
  // division by depth off empty rows.
  if (depth == 0) return kTfLiteOk;
  const int64_t rows = NumElements(input) / depth;
  for (int64_t r = 0; r < rows; ++r) {
    const float* in = input->data.f + r * depth;
    float* out = output->data.f + r * depth;
    const float max = *std::max_element(in, in + depth);
    float sum = 0.0f;
    for (int i = 0; i < depth; ++i) {
      out[i] = std::exp(params->beta * (in[i] - max));
      sum += out[i];
    }
    for (int i = 0; i < depth; ++i) out[i] /= sum;
  }
  return kTfLiteOk;
}

}  // namespace
}  // namespace softmax

TfLiteRegistration* Register_SOFTMAX() {
  static TfLiteRegistration registration = {
      nullptr, nullptr, softmax::Prepare, softmax::Eval, nullptr, 0, nullptr, 0, nullptr, nullptr, 0};
  return &registration;
}

}  // namespace builtin
}  // namespace ops
}  // namespace tflite
