// FULLY_CONNECTED, float32: output[b, u] = activation(sum_k input[b, k] * weights[u, k] + bias[u]).
// The input is read as [batch, depth] with depth the weights' second dimension; with
// keep_num_dims the output keeps the input's leading dimensions.

#include "tensorflow/lite/c/builtin_op_data.h"
#include "tensorflow/lite/c/common.h"
#include "tensorflow/lite/kernels/builtin_op_kernels.h"
#include "tensorflow/lite/kernels/kernel_util.h"

namespace tflite {
namespace ops {
namespace builtin {
namespace fully_connected {
namespace {

constexpr int kInput = 0;
constexpr int kWeights = 1;
constexpr int kBias = 2;

TfLiteStatus Prepare(TfLiteContext* context, TfLiteNode* node) {
  const auto* params = static_cast<const TfLiteFullyConnectedParams*>(node->builtin_data);
  TF_LITE_ENSURE(context, params != nullptr);
  TF_LITE_ENSURE(context, NumInputs(node) == 2 || NumInputs(node) == 3);
  TF_LITE_ENSURE_EQ(context, NumOutputs(node), 1);
  TF_LITE_ENSURE_EQ(context, params->weights_format, kTfLiteFullyConnectedWeightsFormatDefault);
  const TfLiteTensor* input;
  const TfLiteTensor* weights;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, kInput, &input));
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, kWeights, &weights));
  TF_LITE_ENSURE_OK(context, GetOutputSafe(context, node, 0, &output));
  TF_LITE_ENSURE_TYPES_EQ(context, input->type, kTfLiteFloat32);
  TF_LITE_ENSURE_TYPES_EQ(context, weights->type, kTfLiteFloat32);
  TF_LITE_ENSURE_TYPES_EQ(context, output->type, kTfLiteFloat32);
  TF_LITE_ENSURE_EQ(context, NumDimensions(weights), 2);
  const int units = SizeOfDimension(weights, 0);
  const int depth = SizeOfDimension(weights, 1);
  TF_LITE_ENSURE(context, depth > 0);
  TF_LITE_ENSURE(context, NumDimensions(input) >= 1);
  const int64_t input_count = NumElements(input);
  TF_LITE_ENSURE_EQ(context, input_count % depth, 0);
  const TfLiteTensor* bias = NumInputs(node) == 3 ? GetOptionalInputTensor(context, node, kBias)
                                                  : nullptr;
  if (bias != nullptr) {
    TF_LITE_ENSURE_TYPES_EQ(context, bias->type, kTfLiteFloat32);
    TF_LITE_ENSURE_EQ(context, NumElements(bias), units);
  }
  TfLiteIntArray* output_shape;
  if (params->keep_num_dims) {
    TF_LITE_ENSURE_EQ(context, SizeOfDimension(input, NumDimensions(input) - 1), depth);
    output_shape = TfLiteIntArrayCopy(input->dims);
    if (output_shape == nullptr) return kTfLiteError;
    output_shape->data[output_shape->size - 1] = units;
  } else {
    const int64_t batches = input_count / depth;
    TF_LITE_ENSURE(context, batches <= INT32_MAX);
    output_shape = TfLiteIntArrayCreate(2);
    if (output_shape == nullptr) return kTfLiteError;
    output_shape->data[0] = static_cast<int>(batches);
    output_shape->data[1] = units;
  }
  return context->ResizeTensor(context, output, output_shape);
}

TfLiteStatus Eval(TfLiteContext* context, TfLiteNode* node) {
  const auto* params = static_cast<const TfLiteFullyConnectedParams*>(node->builtin_data);
  const TfLiteTensor* input;
  const TfLiteTensor* weights;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, kInput, &input));
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, kWeights, &weights));
  TF_LITE_ENSURE_OK(context, GetOutputSafe(context, node, 0, &output));
  const TfLiteTensor* bias = NumInputs(node) == 3 ? GetOptionalInputTensor(context, node, kBias)
                                                  : nullptr;
  const int units = SizeOfDimension(weights, 0);
  const int depth = SizeOfDimension(weights, 1);
  const int64_t batches = NumElements(input) / depth;
  const float* in = input->data.f;
  const float* w = weights->data.f;
  float* out = output->data.f;
  for (int64_t b = 0; b < batches; ++b) {
    for (int u = 0; u < units; ++u) {
      float sum = bias != nullptr ? bias->data.f[u] : 0.0f;
      for (int k = 0; k < depth; ++k) sum += in[b * depth + k] * w[int64_t{u} * depth + k];
      out[b * units + u] = ActivationFunction(params->activation, sum);
    }
  }
  return kTfLiteOk;
}

}  // namespace
}  // namespace fully_connected

TfLiteRegistration* Register_FULLY_CONNECTED() {
  static TfLiteRegistration registration = {
      nullptr, nullptr, fully_connected::Prepare, fully_connected::Eval, nullptr, 0, nullptr, 0,
      nullptr, nullptr, 0};
  return &registration;
}

}  // namespace builtin
}  // namespace ops
}  // namespace tflite
