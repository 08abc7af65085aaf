#include "tensorflow/lite/kernels/kernel_util.h"

#include <algorithm>
#include <cmath>

namespace tflite {
namespace {

int TensorIndex(const TfLiteContext* context, const TfLiteIntArray* list, int index) {
  if (list == nullptr || index < 0 || index >= list->size) return -1;
  const int tensor_index = list->data[index];
  if (tensor_index < 0 || static_cast<size_t>(tensor_index) >= context->tensors_size) return -1;
  return tensor_index;
}

}  // namespace

const TfLiteTensor* GetInput(const TfLiteContext* context, const TfLiteNode* node, int index) {
  const int tensor_index = TensorIndex(context, node->inputs, index);
  return tensor_index < 0 ? nullptr : &context->tensors[tensor_index];
}

const TfLiteTensor* GetOptionalInputTensor(const TfLiteContext* context, const TfLiteNode* node,
                                           int index) {
  return GetInput(context, node, index);
}

TfLiteTensor* GetOutput(TfLiteContext* context, const TfLiteNode* node, int index) {
  const int tensor_index = TensorIndex(context, node->outputs, index);
  return tensor_index < 0 ? nullptr : &context->tensors[tensor_index];
}

TfLiteStatus GetInputSafe(const TfLiteContext* context, const TfLiteNode* node, int index,
                          const TfLiteTensor** tensor) {
  *tensor = GetInput(context, node, index);
  if (*tensor == nullptr) {
    auto* mutable_context = const_cast<TfLiteContext*>(context);
    mutable_context->ReportError(mutable_context, "Input %d of the node is missing.", index);
    return kTfLiteError;
  }
  return kTfLiteOk;
}

TfLiteStatus GetOutputSafe(const TfLiteContext* context, const TfLiteNode* node, int index,
                           TfLiteTensor** tensor) {
  const int tensor_index = TensorIndex(context, node->outputs, index);
  *tensor = tensor_index < 0 ? nullptr : &context->tensors[tensor_index];
  if (*tensor == nullptr) {
    auto* mutable_context = const_cast<TfLiteContext*>(context);
    mutable_context->ReportError(mutable_context, "Output %d of the node is missing.", index);
    return kTfLiteError;
  }
  return kTfLiteOk;
}

int64_t NumElements(const TfLiteIntArray* dims) {
  int64_t count = 1;
  for (int i = 0; i < dims->size; ++i) count *= dims->data[i];
  return count;
}

void SetTensorToDynamic(TfLiteTensor* tensor) {
  if (tensor->allocation_type != kTfLiteDynamic) {
    TfLiteTensorDataFree(tensor);
    tensor->allocation_type = kTfLiteDynamic;
    tensor->bytes = 0;
  }
}

bool HaveSameShapes(const TfLiteTensor* a, const TfLiteTensor* b) {
  return TfLiteIntArrayEqual(a->dims, b->dims);
}

TfLiteStatus CalculateShapeForBroadcast(TfLiteContext* context, const TfLiteTensor* a,
                                        const TfLiteTensor* b, TfLiteIntArray** output_shape) {
  const int rank = std::max(a->dims->size, b->dims->size);
  TfLiteIntArray* shape = TfLiteIntArrayCreate(rank);
  if (shape == nullptr) return kTfLiteError;
  for (int i = 0; i < rank; ++i) {
    const int a_dim = i < a->dims->size ? a->dims->data[a->dims->size - 1 - i] : 1;
    const int b_dim = i < b->dims->size ? b->dims->data[b->dims->size - 1 - i] : 1;
    if (a_dim != b_dim && a_dim != 1 && b_dim != 1) {
      TfLiteIntArrayFree(shape);
      context->ReportError(context, "Shapes cannot be broadcast: dimension %d is %d and %d.",
                           rank - 1 - i, a_dim, b_dim);
      return kTfLiteError;
    }
    shape->data[rank - 1 - i] = a_dim == 1 ? b_dim : a_dim;
  }
  *output_shape = shape;
  return kTfLiteOk;
}

float ActivationFunction(TfLiteFusedActivation activation, float value) {
  switch (activation) {
    case kTfLiteActNone: return value;
    case kTfLiteActRelu: return std::max(0.0f, value);
    case kTfLiteActReluN1To1: return std::min(1.0f, std::max(-1.0f, value));
    case kTfLiteActRelu6: return std::min(6.0f, std::max(0.0f, value));
    case kTfLiteActTanh: return std::tanh(value);
    case kTfLiteActSignBit: return std::signbit(value) ? 1.0f : 0.0f;
    case kTfLiteActSigmoid: return 1.0f / (1.0f + std::exp(-value));
  }
  return value;
}

}  // namespace tflite
