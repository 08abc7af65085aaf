#include "tensorflow/lite/core/api/flatbuffer_conversions.h"

#include <new>

#include "tensorflow/lite/c/builtin_op_data.h"

namespace tflite {
namespace {

TfLiteStatus ConvertActivation(ActivationFunctionType activation, TfLiteFusedActivation* out,
                               ErrorReporter* error_reporter) {
  switch (activation) {
    case ActivationFunctionType_NONE: *out = kTfLiteActNone; return kTfLiteOk;
    case ActivationFunctionType_RELU: *out = kTfLiteActRelu; return kTfLiteOk;
    case ActivationFunctionType_RELU_N1_TO_1: *out = kTfLiteActReluN1To1; return kTfLiteOk;
    case ActivationFunctionType_RELU6: *out = kTfLiteActRelu6; return kTfLiteOk;
    case ActivationFunctionType_TANH: *out = kTfLiteActTanh; return kTfLiteOk;
    case ActivationFunctionType_SIGN_BIT: *out = kTfLiteActSignBit; return kTfLiteOk;
  }
  error_reporter->Report("Unknown fused activation %d.", static_cast<int>(activation));
  return kTfLiteError;
}

TfLiteStatus ParseAdd(const Operator* op, ErrorReporter* error_reporter,
                      BuiltinDataAllocator* allocator, void** builtin_data) {
  auto* params = allocator->AllocatePOD<TfLiteAddParams>();
  if (params == nullptr) return kTfLiteError;
  *builtin_data = params;
  params->pot_scale_int16 = true;
  if (const AddOptions* options = op->builtin_options_as_AddOptions()) {
    if (ConvertActivation(options->fused_activation_function(), &params->activation,
                          error_reporter) != kTfLiteOk) {
      return kTfLiteError;
    }
    params->pot_scale_int16 = options->pot_scale_int16();
  }
  return kTfLiteOk;
}

TfLiteStatus ParseFullyConnected(const Operator* op, ErrorReporter* error_reporter,
                                 BuiltinDataAllocator* allocator, void** builtin_data) {
  auto* params = allocator->AllocatePOD<TfLiteFullyConnectedParams>();
  if (params == nullptr) return kTfLiteError;
  *builtin_data = params;
  if (const FullyConnectedOptions* options = op->builtin_options_as_FullyConnectedOptions()) {
    if (ConvertActivation(options->fused_activation_function(), &params->activation,
                          error_reporter) != kTfLiteOk) {
      return kTfLiteError;
    }
    switch (options->weights_format()) {
      case FullyConnectedOptionsWeightsFormat_DEFAULT:
        params->weights_format = kTfLiteFullyConnectedWeightsFormatDefault;
        break;
      case FullyConnectedOptionsWeightsFormat_SHUFFLED4x16INT8:
        params->weights_format = kTfLiteFullyConnectedWeightsFormatShuffled4x16Int8;
        break;
      default:
        error_reporter->Report("Unknown fully connected weights format %d.",
                               static_cast<int>(options->weights_format()));
        return kTfLiteError;
    }
    params->keep_num_dims = options->keep_num_dims();
    params->asymmetric_quantize_inputs = options->asymmetric_quantize_inputs();
  }
  return kTfLiteOk;
}

TfLiteStatus ParseGather(const Operator* op, BuiltinDataAllocator* allocator,
                         void** builtin_data) {
  auto* params = allocator->AllocatePOD<TfLiteGatherParams>();
  if (params == nullptr) return kTfLiteError;
  *builtin_data = params;
  if (const GatherOptions* options = op->builtin_options_as_GatherOptions()) {
    params->axis = options->axis();
    params->batch_dims = options->batch_dims();
  }
  return kTfLiteOk;
}

TfLiteStatus ParseReshape(const Operator* op, ErrorReporter* error_reporter,
                          BuiltinDataAllocator* allocator, void** builtin_data) {
  auto* params = allocator->AllocatePOD<TfLiteReshapeParams>();
  if (params == nullptr) return kTfLiteError;
  *builtin_data = params;
  const ReshapeOptions* options = op->builtin_options_as_ReshapeOptions();
  if (options == nullptr || options->new_shape() == nullptr) return kTfLiteOk;
  const auto* new_shape = options->new_shape();
  if (new_shape->size() > TFLITE_RESHAPE_PARAMS_MAX_DIMENSION_COUNT) {
    error_reporter->Report("RESHAPE names %u dimensions; at most %d are supported.",
                           new_shape->size(), TFLITE_RESHAPE_PARAMS_MAX_DIMENSION_COUNT);
    return kTfLiteError;
  }
  params->num_dimensions = static_cast<int>(new_shape->size());
  for (flatbuffers::uoffset_t i = 0; i < new_shape->size(); ++i) {
    params->shape[i] = new_shape->Get(i);
  }
  return kTfLiteOk;
}

TfLiteStatus ParseSoftmax(const Operator* op, BuiltinDataAllocator* allocator,
                          void** builtin_data) {
  auto* params = allocator->AllocatePOD<TfLiteSoftmaxParams>();
  if (params == nullptr) return kTfLiteError;
  *builtin_data = params;
  if (const SoftmaxOptions* options = op->builtin_options_as_SoftmaxOptions()) {
    params->beta = options->beta();
  }
  return kTfLiteOk;
}

}  // namespace

TfLiteStatus ConvertTensorType(TensorType tensor_type, TfLiteType* type,
                               ErrorReporter* error_reporter) {
  switch (tensor_type) {
    case TensorType_FLOAT32: *type = kTfLiteFloat32; return kTfLiteOk;
    case TensorType_FLOAT16: *type = kTfLiteFloat16; return kTfLiteOk;
    case TensorType_INT32: *type = kTfLiteInt32; return kTfLiteOk;
    case TensorType_UINT8: *type = kTfLiteUInt8; return kTfLiteOk;
    case TensorType_INT64: *type = kTfLiteInt64; return kTfLiteOk;
    case TensorType_STRING: *type = kTfLiteString; return kTfLiteOk;
    case TensorType_BOOL: *type = kTfLiteBool; return kTfLiteOk;
    case TensorType_INT16: *type = kTfLiteInt16; return kTfLiteOk;
    case TensorType_COMPLEX64: *type = kTfLiteComplex64; return kTfLiteOk;
    case TensorType_INT8: *type = kTfLiteInt8; return kTfLiteOk;
    case TensorType_FLOAT64: *type = kTfLiteFloat64; return kTfLiteOk;
    case TensorType_COMPLEX128: *type = kTfLiteComplex128; return kTfLiteOk;
    case TensorType_UINT64: *type = kTfLiteUInt64; return kTfLiteOk;
    case TensorType_UINT32: *type = kTfLiteUInt32; return kTfLiteOk;
    case TensorType_UINT16: *type = kTfLiteUInt16; return kTfLiteOk;
    case TensorType_BFLOAT16: *type = kTfLiteBFloat16; return kTfLiteOk;
    default:
      break;
  }
  const char* name = EnumNameTensorType(tensor_type);
  error_reporter->Report("Unsupported tensor type %s (%d).", *name ? name : "unknown",
                         static_cast<int>(tensor_type));
  return kTfLiteError;
}

TfLiteStatus ParseOpData(const Operator* op, BuiltinOperator op_type,
                         ErrorReporter* error_reporter, BuiltinDataAllocator* allocator,
                         void** builtin_data) {
  *builtin_data = nullptr;
  switch (op_type) {
    case BuiltinOperator_ADD:
      return ParseAdd(op, error_reporter, allocator, builtin_data);
    case BuiltinOperator_FULLY_CONNECTED:
      return ParseFullyConnected(op, error_reporter, allocator, builtin_data);
    case BuiltinOperator_GATHER:
      return ParseGather(op, allocator, builtin_data);
    case BuiltinOperator_RESHAPE:
      return ParseReshape(op, error_reporter, allocator, builtin_data);
    case BuiltinOperator_SOFTMAX:
      return ParseSoftmax(op, allocator, builtin_data);
    default:
      return kTfLiteOk;
  }
}

}  // namespace tflite
