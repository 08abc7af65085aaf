// RESHAPE: the input's bytes under a new shape. The shape comes from the second input when it is
// a one-dimensional int32 tensor, otherwise from the options; one dimension may be -1 and is then
// inferred. A shape input that is not constant is read while the node runs (dynamic output).

#include <cstring>

#include "tensorflow/lite/c/builtin_op_data.h"
#include "tensorflow/lite/c/common.h"
#include "tensorflow/lite/kernels/builtin_op_kernels.h"
#include "tensorflow/lite/kernels/kernel_util.h"

namespace tflite {
namespace ops {
namespace builtin {
namespace reshape {
namespace {

// Returns the shape input only when the node has two inputs and input 1 is a one-dimensional int32
// tensor. In every other case it returns null and the shape comes from the options, so an int64 or
// two-dimensional shape tensor is ignored rather than refused.
const TfLiteTensor* ShapeInput(TfLiteContext* context, TfLiteNode* node) {
  if (NumInputs(node) != 2) return nullptr;
  const TfLiteTensor* shape = GetOptionalInputTensor(context, node, 1);
  if (shape == nullptr || shape->type != kTfLiteInt32 || NumDimensions(shape) != 1) return nullptr;
  return shape;
}

// The output shape for `input`, with a -1 dimension filled in.
TfLiteStatus OutputShape(TfLiteContext* context, TfLiteNode* node, const TfLiteTensor* input,
                         TfLiteIntArray** output_shape) {
  const TfLiteTensor* shape_input = ShapeInput(context, node);
  TfLiteIntArray* shape;
  if (shape_input != nullptr) {
    shape = TfLiteIntArrayCreate(SizeOfDimension(shape_input, 0));
    if (shape == nullptr) return kTfLiteError;
    if (shape->size > 0) {
      // Copying as int relies on ShapeInput having accepted only int32 shape tensors.
      std::memcpy(shape->data, shape_input->data.raw_const, shape->size * sizeof(int));
    }
  } else {
    const auto* params = static_cast<const TfLiteReshapeParams*>(node->builtin_data);
    TF_LITE_ENSURE(context, params != nullptr);
    shape = TfLiteIntArrayCreate(params->num_dimensions);
    if (shape == nullptr) return kTfLiteError;
    for (int i = 0; i < params->num_dimensions; ++i) shape->data[i] = params->shape[i];
  }
  // One pass over the requested shape: at most one -1 is allowed, any other negative entry fails,
  // and the product of the known entries may not pass INT32_MAX.
  int stretch = -1;
  int64_t known = 1;
  bool valid = true;
  for (int i = 0; i < shape->size && valid; ++i) {
    if (shape->data[i] == -1) {
      valid = stretch == -1;
      stretch = i;
    } else if (shape->data[i] < 0) {
      valid = false;
    } else {
      known *= shape->data[i];
      valid = known <= INT32_MAX;
    }
  }
  const int64_t count = NumElements(input);
  if (valid && stretch >= 0) {
    // The element count must split evenly over the known entries: 24 elements with [2,-1,3] give
    // known 6, so the -1 becomes 4. A zero entry beside -1, as in [0,-1], has no answer and fails.
    valid = known > 0 && count % known == 0 && count / known <= INT32_MAX;
    if (valid) shape->data[stretch] = static_cast<int>(count / known);
  } else if (valid) {
    // Without a -1, the product must equal the element count exactly.
    valid = known == count;
  }
  if (!valid) {
    // On success the caller takes `shape`; on failure it is freed here.
    TfLiteIntArrayFree(shape);
    TF_LITE_KERNEL_LOG(context, "Cannot reshape %lld elements to the requested shape.",
                       static_cast<long long>(count));
    return kTfLiteError;
  }
  *output_shape = shape;
  return kTfLiteOk;
}

TfLiteStatus Prepare(TfLiteContext* context, TfLiteNode* node) {
  TF_LITE_ENSURE(context, NumInputs(node) == 1 || NumInputs(node) == 2);
  TF_LITE_ENSURE_EQ(context, NumOutputs(node), 1);
  const TfLiteTensor* input;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 0, &input));
  TF_LITE_ENSURE_OK(context, GetOutputSafe(context, node, 0, &output));
  TF_LITE_ENSURE_TYPES_EQ(context, output->type, input->type);
  // Eval copies raw bytes, so types without a fixed element size are refused.
  TF_LITE_ENSURE(context, TfLiteTypeGetSize(input->type) > 0);
  const TfLiteTensor* shape_input = ShapeInput(context, node);
  // A shape input read at run time leaves the output dynamic, for Eval to size.
  if (shape_input != nullptr && !IsConstantTensor(shape_input)) {
    SetTensorToDynamic(output);
    return kTfLiteOk;
  }
  TfLiteIntArray* output_shape;
  TF_LITE_ENSURE_OK(context, OutputShape(context, node, input, &output_shape));
  return context->ResizeTensor(context, output, output_shape);
}

TfLiteStatus Eval(TfLiteContext* context, TfLiteNode* node) {
  const TfLiteTensor* input;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 0, &input));
  TF_LITE_ENSURE_OK(context, GetOutputSafe(context, node, 0, &output));
  if (IsDynamicTensor(output)) {
    TfLiteIntArray* output_shape;
    TF_LITE_ENSURE_OK(context, OutputShape(context, node, input, &output_shape));
    TF_LITE_ENSURE_OK(context, context->ResizeTensor(context, output, output_shape));
  }
  // Equal byte counts keep the memcpy below within both buffers after any resize.
  TF_LITE_ENSURE_EQ(context, output->bytes, input->bytes);
  // When the output already uses the input's buffer, there is nothing to copy.
  if (output->data.raw != input->data.raw && input->bytes > 0) {
    std::memcpy(output->data.raw, input->data.raw_const, input->bytes);
  }
  return kTfLiteOk;
}

}  // namespace
}  // namespace reshape

TfLiteRegistration* Register_RESHAPE() {
  static TfLiteRegistration registration = {
      nullptr, nullptr, reshape::Prepare, reshape::Eval, nullptr, 0, nullptr, 0, nullptr, nullptr, 0};
  return &registration;
}

}  // namespace builtin
}  // namespace ops
}  // namespace tflite
