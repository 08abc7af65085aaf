/*
 * Turns an operator's options table from the model file into the matching parameter struct.
 * ParseOpData switches on the builtin operator code and hands each supported code to one parser.
 * Every parser first takes a zero-initialised struct from the allocator and stores it in
 * *builtin_data, then sets any non-zero defaults. It copies fields only when the options table of
 * the expected type is present. Enum fields pass through ConvertActivation or ConvertTensorType,
 * which report values they cannot map and return kTfLiteError. Operators without a parser succeed
 * with *builtin_data left null.
 */
#include "tensorflow/lite/core/api/flatbuffer_conversions.h"

#include <new>

#include "tensorflow/lite/c/builtin_op_data.h"

namespace tflite {
namespace {

// Maps each schema activation to its in-memory enum. There is no default case, so any other number
// stored in the file falls out of the switch to the report below.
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
  // The value has no known name, so it is printed as an integer.
  error_reporter->Report("Unknown fused activation %d.", static_cast<int>(activation));
  return kTfLiteError;
}

// pot_scale_int16 defaults to true when no AddOptions table is present. With a table, both the
// activation and that flag come from the file.
TfLiteStatus ParseAdd(const Operator* op, ErrorReporter* error_reporter,
                      BuiltinDataAllocator* allocator, void** builtin_data) {
  // On out-of-memory this returns an error without a report. The allocator signals the failure
  // only by returning null.
  auto* params = allocator->AllocatePOD<TfLiteAddParams>();
  if (params == nullptr) return kTfLiteError;
  *builtin_data = params;
  params->pot_scale_int16 = true;
  // The union accessor yields null both when options are absent and when they hold a table of
  // another type, so both cases keep the defaults.
  if (const AddOptions* options = op->builtin_options_as_AddOptions()) {
    if (ConvertActivation(options->fused_activation_function(), &params->activation,
                          error_reporter) != kTfLiteOk) {
      return kTfLiteError;
    }
    params->pot_scale_int16 = options->pot_scale_int16();
  }
  return kTfLiteOk;
}

// A missing table leaves every field zero-initialised. With a table, the activation and the
// weights format must both be known values.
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
    // Only the two listed formats are accepted. Any other number is reported and fails the parse.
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

// Copies axis and batch_dims without a range check. A missing table leaves both zero.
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

// Copies the target shape into the struct's fixed-size shape array. For example, new_shape [2, -1,
// 4] gives num_dimensions 3 and shape {2, -1, 4}.
TfLiteStatus ParseReshape(const Operator* op, ErrorReporter* error_reporter,
                          BuiltinDataAllocator* allocator, void** builtin_data) {
  auto* params = allocator->AllocatePOD<TfLiteReshapeParams>();
  if (params == nullptr) return kTfLiteError;
  *builtin_data = params;
  const ReshapeOptions* options = op->builtin_options_as_ReshapeOptions();
  // Without options or a new_shape vector, num_dimensions stays 0.
  if (options == nullptr || options->new_shape() == nullptr) return kTfLiteOk;
  const auto* new_shape = options->new_shape();
  // Without this cap, the copy loop would write past the end of the fixed-size shape array.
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

// beta stays zero-initialised when the options table is absent.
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

// Parses an options table whose only field is a fused activation into `Params`.
template <typename Params, typename Options>
TfLiteStatus ParseActivationOnly(const Options* options, ErrorReporter* error_reporter,
                                 BuiltinDataAllocator* allocator, void** builtin_data) {
  auto* params = allocator->AllocatePOD<Params>();
  if (params == nullptr) return kTfLiteError;
  *builtin_data = params;
  // The caller passes in an already typed table, which is null when absent or of another type. In
  // that case the activation keeps its zero-initialised value.
  if (options != nullptr) {
    return ConvertActivation(options->fused_activation_function(), &params->activation,
                             error_reporter);
  }
  return kTfLiteOk;
}

// Same layout as ParseAdd: pot_scale_int16 defaults to true, and a SubOptions table overrides both
// it and the activation.
TfLiteStatus ParseSub(const Operator* op, ErrorReporter* error_reporter,
                      BuiltinDataAllocator* allocator, void** builtin_data) {
  auto* params = allocator->AllocatePOD<TfLiteSubParams>();
  if (params == nullptr) return kTfLiteError;
  *builtin_data = params;
  params->pot_scale_int16 = true;
  if (const SubOptions* options = op->builtin_options_as_SubOptions()) {
    if (ConvertActivation(options->fused_activation_function(), &params->activation,
                          error_reporter) != kTfLiteOk) {
      return kTfLiteError;
    }
    params->pot_scale_int16 = options->pot_scale_int16();
  }
  return kTfLiteOk;
}

// axis is written before the activation is converted. A bad activation therefore returns an error
// with axis already filled in.
TfLiteStatus ParseConcatenation(const Operator* op, ErrorReporter* error_reporter,
                                BuiltinDataAllocator* allocator, void** builtin_data) {
  auto* params = allocator->AllocatePOD<TfLiteConcatenationParams>();
  if (params == nullptr) return kTfLiteError;
  *builtin_data = params;
  if (const ConcatenationOptions* options = op->builtin_options_as_ConcatenationOptions()) {
    params->axis = options->axis();
    return ConvertActivation(options->fused_activation_function(), &params->activation,
                             error_reporter);
  }
  return kTfLiteOk;
}

// The five masks and offset are copied exactly as stored. No table means all masks are zero.
TfLiteStatus ParseStridedSlice(const Operator* op, BuiltinDataAllocator* allocator,
                               void** builtin_data) {
  auto* params = allocator->AllocatePOD<TfLiteStridedSliceParams>();
  if (params == nullptr) return kTfLiteError;
  *builtin_data = params;
  if (const StridedSliceOptions* options = op->builtin_options_as_StridedSliceOptions()) {
    params->begin_mask = options->begin_mask();
    params->end_mask = options->end_mask();
    params->ellipsis_mask = options->ellipsis_mask();
    params->new_axis_mask = options->new_axis_mask();
    params->shrink_axis_mask = options->shrink_axis_mask();
    params->offset = options->offset();
  }
  return kTfLiteOk;
}

// num_splits stays zero without a table.
TfLiteStatus ParseSplit(const Operator* op, BuiltinDataAllocator* allocator,
                        void** builtin_data) {
  auto* params = allocator->AllocatePOD<TfLiteSplitParams>();
  if (params == nullptr) return kTfLiteError;
  *builtin_data = params;
  if (const SplitOptions* options = op->builtin_options_as_SplitOptions()) {
    params->num_splits = options->num_splits();
  }
  return kTfLiteOk;
}

// Copies the two adjoint flags and the quantize flag. Without a table all three are false.
TfLiteStatus ParseBatchMatMul(const Operator* op, BuiltinDataAllocator* allocator,
                              void** builtin_data) {
  auto* params = allocator->AllocatePOD<TfLiteBatchMatMulParams>();
  if (params == nullptr) return kTfLiteError;
  *builtin_data = params;
  if (const BatchMatMulOptions* options = op->builtin_options_as_BatchMatMulOptions()) {
    params->adj_x = options->adj_x();
    params->adj_y = options->adj_y();
    params->asymmetric_quantize_inputs = options->asymmetric_quantize_inputs();
  }
  return kTfLiteOk;
}

// Shared by MEAN and SUM, which both store ReducerOptions.
TfLiteStatus ParseReducer(const Operator* op, BuiltinDataAllocator* allocator,
                          void** builtin_data) {
  auto* params = allocator->AllocatePOD<TfLiteReducerParams>();
  if (params == nullptr) return kTfLiteError;
  *builtin_data = params;
  if (const ReducerOptions* options = op->builtin_options_as_ReducerOptions()) {
    params->keep_dims = options->keep_dims();
  }
  return kTfLiteOk;
}

// Works like ParseReshape. The count must fit the fixed squeeze_dims array, and a missing vector
// leaves num_squeeze_dims at 0.
TfLiteStatus ParseSqueeze(const Operator* op, ErrorReporter* error_reporter,
                          BuiltinDataAllocator* allocator, void** builtin_data) {
  auto* params = allocator->AllocatePOD<TfLiteSqueezeParams>();
  if (params == nullptr) return kTfLiteError;
  *builtin_data = params;
  const SqueezeOptions* options = op->builtin_options_as_SqueezeOptions();
  if (options == nullptr || options->squeeze_dims() == nullptr) return kTfLiteOk;
  const auto* dims = options->squeeze_dims();
  if (dims->size() > TFLITE_SQUEEZE_PARAMS_MAX_DIMENSION_COUNT) {
    error_reporter->Report("SQUEEZE names %u dimensions; at most %d are supported.", dims->size(),
                           TFLITE_SQUEEZE_PARAMS_MAX_DIMENSION_COUNT);
    return kTfLiteError;
  }
  params->num_squeeze_dims = static_cast<int>(dims->size());
  for (flatbuffers::uoffset_t i = 0; i < dims->size(); ++i) {
    params->squeeze_dims[i] = dims->Get(i);
  }
  return kTfLiteOk;
}

// values_count and axis are copied without a check.
TfLiteStatus ParsePack(const Operator* op, BuiltinDataAllocator* allocator, void** builtin_data) {
  auto* params = allocator->AllocatePOD<TfLitePackParams>();
  if (params == nullptr) return kTfLiteError;
  *builtin_data = params;
  if (const PackOptions* options = op->builtin_options_as_PackOptions()) {
    params->values_count = options->values_count();
    params->axis = options->axis();
  }
  return kTfLiteOk;
}

// num and axis are copied without a check.
TfLiteStatus ParseUnpack(const Operator* op, BuiltinDataAllocator* allocator,
                         void** builtin_data) {
  auto* params = allocator->AllocatePOD<TfLiteUnpackParams>();
  if (params == nullptr) return kTfLiteError;
  *builtin_data = params;
  if (const UnpackOptions* options = op->builtin_options_as_UnpackOptions()) {
    params->num = options->num();
    params->axis = options->axis();
  }
  return kTfLiteOk;
}

TfLiteStatus ParseCast(const Operator* op, ErrorReporter* error_reporter,
                       BuiltinDataAllocator* allocator, void** builtin_data) {
  auto* params = allocator->AllocatePOD<TfLiteCastParams>();
  if (params == nullptr) return kTfLiteError;
  *builtin_data = params;
  // The tensors' own types decide; the options only name them again.
  if (const CastOptions* options = op->builtin_options_as_CastOptions()) {
    // The `||` stops at the first failure. A bad in_data_type is reported alone, and out_data_type
    // is then left zero-initialised.
    if (ConvertTensorType(options->in_data_type(), &params->in_data_type, error_reporter) !=
            kTfLiteOk ||
        ConvertTensorType(options->out_data_type(), &params->out_data_type, error_reporter) !=
            kTfLiteOk) {
      return kTfLiteError;
    }
  }
  return kTfLiteOk;
}

// output_type defaults to int64. When a table is present, the file's type replaces it through
// ConvertTensorType. If that conversion fails, the default stays but the status is an error.
TfLiteStatus ParseArgMax(const Operator* op, ErrorReporter* error_reporter,
                         BuiltinDataAllocator* allocator, void** builtin_data) {
  auto* params = allocator->AllocatePOD<TfLiteArgMaxParams>();
  if (params == nullptr) return kTfLiteError;
  *builtin_data = params;
  params->output_type = kTfLiteInt64;
  if (const ArgMaxOptions* options = op->builtin_options_as_ArgMaxOptions()) {
    return ConvertTensorType(options->output_type(), &params->output_type, error_reporter);
  }
  return kTfLiteOk;
}

// out_type defaults to int32, and a present ShapeOptions table may replace it.
TfLiteStatus ParseShape(const Operator* op, ErrorReporter* error_reporter,
                        BuiltinDataAllocator* allocator, void** builtin_data) {
  auto* params = allocator->AllocatePOD<TfLiteShapeParams>();
  if (params == nullptr) return kTfLiteError;
  *builtin_data = params;
  params->out_type = kTfLiteInt32;
  if (const ShapeOptions* options = op->builtin_options_as_ShapeOptions()) {
    return ConvertTensorType(options->out_type(), &params->out_type, error_reporter);
  }
  return kTfLiteOk;
}

// The activation defaults to tanh when no options table exists. The clip values and flags stay
// zero or false in that case.
TfLiteStatus ParseUnidirectionalSequenceLstm(const Operator* op, ErrorReporter* error_reporter,
                                             BuiltinDataAllocator* allocator,
                                             void** builtin_data) {
  auto* params = allocator->AllocatePOD<TfLiteUnidirectionalSequenceLSTMParams>();
  if (params == nullptr) return kTfLiteError;
  *builtin_data = params;
  params->activation = kTfLiteActTanh;
  if (const UnidirectionalSequenceLSTMOptions* options =
          op->builtin_options_as_UnidirectionalSequenceLSTMOptions()) {
    if (ConvertActivation(options->fused_activation_function(), &params->activation,
                          error_reporter) != kTfLiteOk) {
      return kTfLiteError;
    }
    params->cell_clip = options->cell_clip();
    params->proj_clip = options->proj_clip();
    params->time_major = options->time_major();
    params->asymmetric_quantize_inputs = options->asymmetric_quantize_inputs();
    params->diagonal_recurrent_tensors = options->diagonal_recurrent_tensors();
  }
  return kTfLiteOk;
}

}  // namespace

// Writes *type only on success, so a failed conversion leaves the caller's value as it was.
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
  // A number with no entry in the schema's name table gets an empty name, which is printed as
  // "unknown".
  const char* name = EnumNameTensorType(tensor_type);
  error_reporter->Report("Unsupported tensor type %s (%d).", *name ? name : "unknown",
                         static_cast<int>(tensor_type));
  return kTfLiteError;
}

// Clears *builtin_data first, so codes without a parser return success with a null struct. After a
// parser fails, *builtin_data may already hold the allocated struct, and the caller must release
// it through the allocator.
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
    case BuiltinOperator_SUB:
      return ParseSub(op, error_reporter, allocator, builtin_data);
    case BuiltinOperator_MUL:
      // MUL and DIV options hold only a fused activation, so their typed table is fetched here and
      // parsed by the shared template.
      return ParseActivationOnly<TfLiteMulParams>(op->builtin_options_as_MulOptions(),
                                                  error_reporter, allocator, builtin_data);
    case BuiltinOperator_DIV:
      return ParseActivationOnly<TfLiteDivParams>(op->builtin_options_as_DivOptions(),
                                                  error_reporter, allocator, builtin_data);
    case BuiltinOperator_CONCATENATION:
      return ParseConcatenation(op, error_reporter, allocator, builtin_data);
    case BuiltinOperator_STRIDED_SLICE:
      return ParseStridedSlice(op, allocator, builtin_data);
    case BuiltinOperator_SPLIT:
      return ParseSplit(op, allocator, builtin_data);
    case BuiltinOperator_BATCH_MATMUL:
      return ParseBatchMatMul(op, allocator, builtin_data);
    // Both reductions read the same options table, so both cases fall through to one parser.
    case BuiltinOperator_MEAN:
    case BuiltinOperator_SUM:
      return ParseReducer(op, allocator, builtin_data);
    case BuiltinOperator_SQUEEZE:
      return ParseSqueeze(op, error_reporter, allocator, builtin_data);
    case BuiltinOperator_PACK:
      return ParsePack(op, allocator, builtin_data);
    case BuiltinOperator_UNPACK:
      return ParseUnpack(op, allocator, builtin_data);
    case BuiltinOperator_CAST:
      return ParseCast(op, error_reporter, allocator, builtin_data);
    case BuiltinOperator_ARG_MAX:
      return ParseArgMax(op, error_reporter, allocator, builtin_data);
    case BuiltinOperator_SHAPE:
      return ParseShape(op, error_reporter, allocator, builtin_data);
    case BuiltinOperator_UNIDIRECTIONAL_SEQUENCE_LSTM:
      return ParseUnidirectionalSequenceLstm(op, error_reporter, allocator, builtin_data);
    // Any other operator needs no struct and succeeds with a null *builtin_data.
    default:
      return kTfLiteOk;
  }
}

}  // namespace tflite
