// Element-wise functions of one input (TANH, LOGISTIC, EXP, RSQRT) and SOFTMAX and LOG_SOFTMAX
// over the last dimension. 8-bit kernels compute on the dequantised values and quantise the
// result with the output's scale and zero point.

#include <algorithm>
#include <cmath>
#include <vector>

#include "tensorflow/lite/c/builtin_op_data.h"
#include "tensorflow/lite/c/common.h"
#include "tensorflow/lite/kernels/builtin_op_kernels.h"
#include "tensorflow/lite/kernels/kernel_util.h"
#include "tensorflow/lite/kernels/softmax_rows.h"

namespace tflite {
namespace ops {
namespace builtin {
namespace activations {
namespace {

// Selects which computation each template instance of Prepare and Eval performs.
enum class Fn { kTanh, kLogistic, kExp, kRsqrt, kSoftmax, kLogSoftmax };

// EXP and RSQRT accept only float32. The other functions also take 8-bit quantized input.
bool AllowsQuantized(Fn fn) { return fn != Fn::kExp && fn != Fn::kRsqrt; }

template <Fn kFn>
TfLiteStatus Prepare(TfLiteContext* context, TfLiteNode* node) {
  // Checks that the node's inputs are present before their count and tensors are read.
  TF_LITE_ENSURE_OK(context, CheckInputsPresent(context, node));
  TF_LITE_ENSURE_EQ(context, NumInputs(node), 1);
  TF_LITE_ENSURE_EQ(context, NumOutputs(node), 1);
  const TfLiteTensor* input;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 0, &input));
  TF_LITE_ENSURE_OK(context, GetOutputSafe(context, node, 0, &output));
  if (!(input->type == kTfLiteFloat32 || (AllowsQuantized(kFn) && IsQuantized8(input->type)))) {
    TF_LITE_KERNEL_LOG(context, "Type %s is not supported by this operator.",
                       TfLiteTypeGetName(input->type));
    return kTfLiteError;
  }
  // The output type must equal the input type, so a quantized input yields an output of the same
  // 8-bit type.
  TF_LITE_ENSURE_TYPES_EQ(context, output->type, input->type);
  // Both tensors must be per-tensor quantized, because Eval dequantizes and requantizes with a
  // single scale and zero point.
  if (IsQuantized8(input->type)) {
    TF_LITE_ENSURE_OK(context, CheckPerTensorQuantization(context, input));
    TF_LITE_ENSURE_OK(context, CheckPerTensorQuantization(context, output));
  }
  // SOFTMAX reads beta from builtin_data in Eval; LOG_SOFTMAX uses a fixed beta and needs no
  // options.
  if (kFn == Fn::kSoftmax) TF_LITE_ENSURE(context, node->builtin_data != nullptr);
  if (kFn == Fn::kSoftmax || kFn == Fn::kLogSoftmax) {
    // Softmax rows run along the last dimension, so a scalar input is refused.
    TF_LITE_ENSURE(context, NumDimensions(input) >= 1);
  }
  // The output takes a copy of the input's shape, since the dims array passed to ResizeTensor is
  // handed over rather than shared.
  return context->ResizeTensor(context, output, TfLiteIntArrayCopy(input->dims));
}

template <Fn kFn>
TfLiteStatus Eval(TfLiteContext* context, TfLiteNode* node) {
  const TfLiteTensor* input;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 0, &input));
  TF_LITE_ENSURE_OK(context, GetOutputSafe(context, node, 0, &output));
  // Every function is element-wise or row-wise, so the input's element count covers the whole
  // output.
  const int64_t count = NumElements(input);
  std::vector<float> scratch;
  // For float32, the work happens directly in the output buffer. Quantized types use a float
  // scratch buffer of count elements instead.
  float* values = output->data.f;
  if (input->type != kTfLiteFloat32) {
    scratch.resize(count);
    values = scratch.data();
  }
  // Writes the input as floats into values, the output buffer or scratch, and every branch below
  // then works in place on them.
  DequantizeToFloat(input, values);
  switch (kFn) {
    case Fn::kTanh:
      TanhValues(values, count);
      break;
    case Fn::kLogistic:
      LogisticValues(values, count);
      break;
    case Fn::kExp:
      for (int64_t i = 0; i < count; ++i) values[i] = std::exp(values[i]);
      break;
    case Fn::kRsqrt:
      // A zero input gives infinity and a negative one gives NaN; neither is checked.
      for (int64_t i = 0; i < count; ++i) values[i] = 1.0f / std::sqrt(values[i]);
      break;
    case Fn::kSoftmax:
    case Fn::kLogSoftmax: {
      const float beta = kFn == Fn::kSoftmax
                             ? static_cast<const TfLiteSoftmaxParams*>(node->builtin_data)->beta
                             : 1.0f;
      // Each row has the size of the last dimension, e.g. shape [2, 5] gives two rows of 5. The
      // final flag picks log-softmax.
      SoftmaxRows(values, count, SizeOfDimension(input, NumDimensions(input) - 1), beta,
                  kFn == Fn::kLogSoftmax);
      break;
    }
  }
  // Quantizes the float results into the output with the output's own scale and zero point.
  if (input->type != kTfLiteFloat32) QuantizeFromFloat(values, output);
  return kTfLiteOk;
}

template <Fn kFn>
TfLiteRegistration* Registration() {
  // One static registration per function: init and free are null, and Prepare and Eval sit in the
  // third and fourth slots.
  static TfLiteRegistration registration = {
      nullptr, nullptr, Prepare<kFn>, Eval<kFn>, nullptr, 0, nullptr, 0, nullptr, nullptr, 0};
  return &registration;
}

}  // namespace
}  // namespace activations

using activations::Fn;
TfLiteRegistration* Register_TANH() { return activations::Registration<Fn::kTanh>(); }
TfLiteRegistration* Register_LOGISTIC() { return activations::Registration<Fn::kLogistic>(); }
TfLiteRegistration* Register_EXP() { return activations::Registration<Fn::kExp>(); }
TfLiteRegistration* Register_RSQRT() { return activations::Registration<Fn::kRsqrt>(); }
TfLiteRegistration* Register_SOFTMAX() { return activations::Registration<Fn::kSoftmax>(); }
TfLiteRegistration* Register_LOG_SOFTMAX() {
  return activations::Registration<Fn::kLogSoftmax>();
}

}  // namespace builtin
}  // namespace ops
}  // namespace tflite
