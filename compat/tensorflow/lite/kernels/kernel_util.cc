/*
 * Collects helpers shared by the kernels: bounds-checked lookup of a node's tensors, shape and
 * broadcast computation, quantization checks and float/8-bit conversion, the fixed-point
 * multiplier pair, fused activations, half-float decoding and index reads. Tensor lookups go
 * through TensorIndex, which turns any out-of-range position or tensor index into -1, so callers
 * get null or an error status instead of reading outside the context's tensor array.
 * QuantizeMultiplier produces the (quantized, shift) pair that MultiplyByQuantizedMultiplier
 * applies. The quantization checks reject scales that are zero, negative or not finite before any
 * conversion divides by them.
 */
#include "tensorflow/lite/kernels/kernel_util.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tflite {
namespace {

int TensorIndex(const TfLiteContext* context, const TfLiteIntArray* list, int index) {
  // Returns -1 for a null list, a position outside the list, or a negative or too-large tensor
  // index. A -1 entry, which is how an omitted optional input is stored, therefore also becomes
  // -1.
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
  // An omitted optional input returns null, the same as a missing input.
  return GetInput(context, node, index);
}

TfLiteTensor* GetOutput(TfLiteContext* context, const TfLiteNode* node, int index) {
  const int tensor_index = TensorIndex(context, node->outputs, index);
  return tensor_index < 0 ? nullptr : &context->tensors[tensor_index];
}

// Fails at the first input that cannot be looked up. An omitted optional input also fails here, so
// only kernels without optional inputs can use it.
TfLiteStatus CheckInputsPresent(TfLiteContext* context, const TfLiteNode* node) {
  for (int i = 0; i < NumInputs(node); ++i) {
    if (GetInput(context, node, i) == nullptr) {
      TF_LITE_KERNEL_LOG(context, "Input %d of the node is missing.", i);
      return kTfLiteError;
    }
  }
  return kTfLiteOk;
}

TfLiteStatus GetInputSafe(const TfLiteContext* context, const TfLiteNode* node, int index,
                          const TfLiteTensor** tensor) {
  *tensor = GetInput(context, node, index);
  if (*tensor == nullptr) {
    // ReportError needs a non-const context.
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

// A scalar (empty dims) counts as 1 element, and any zero dimension makes the count 0.
int64_t NumElements(const TfLiteIntArray* dims) {
  int64_t count = 1;
  for (int i = 0; i < dims->size; ++i) count *= dims->data[i];
  return count;
}

void SetTensorToDynamic(TfLiteTensor* tensor) {
  // The buffer is freed only when switching to dynamic, so later calls change nothing.
  if (tensor->allocation_type != kTfLiteDynamic) {
    TfLiteTensorDataFree(tensor);
    tensor->allocation_type = kTfLiteDynamic;
    tensor->bytes = 0;
  }
}

bool HaveSameShapes(const TfLiteTensor* a, const TfLiteTensor* b) {
  return TfLiteIntArrayEqual(a->dims, b->dims);
}

// Aligns the shapes from their last dimension and treats missing leading dimensions as 1. For
// example, [4, 1, 3] with [5, 1] gives 3 vs 1 -> 3, then 1 vs 5 -> 5, then 4 vs (missing) 1 -> 4,
// so [4, 5, 3]. A pair such as 3 vs 2 fails and the partial shape is freed.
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
    // When a_dim is 1, b_dim is taken even if it is 0, so broadcasting 1 against 0 gives 0.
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
    // Returns 1 for every negative value, including -0.0.
    case kTfLiteActSignBit: return std::signbit(value) ? 1.0f : 0.0f;
    case kTfLiteActSigmoid: return 1.0f / (1.0f + std::exp(-value));
  }
  // Enum values outside the switch pass the value through unchanged.
  return value;
}

// Follows the same rule as CalculateShapeForBroadcast but reports nothing: a mismatch or a failed
// allocation returns null, and the caller owns any non-null result.
TfLiteIntArray* BroadcastDims(const TfLiteIntArray* a, const TfLiteIntArray* b) {
  const int rank = std::max(a->size, b->size);
  TfLiteIntArray* shape = TfLiteIntArrayCreate(rank);
  if (shape == nullptr) return nullptr;
  for (int i = 0; i < rank; ++i) {
    const int a_dim = i < a->size ? a->data[a->size - 1 - i] : 1;
    const int b_dim = i < b->size ? b->data[b->size - 1 - i] : 1;
    if (a_dim != b_dim && a_dim != 1 && b_dim != 1) {
      TfLiteIntArrayFree(shape);
      return nullptr;
    }
    shape->data[rank - 1 - i] = a_dim == 1 ? b_dim : a_dim;
  }
  return shape;
}

const TfLiteAffineQuantization* GetAffineQuantization(const TfLiteTensor* tensor) {
  if (tensor->quantization.type != kTfLiteAffineQuantization) return nullptr;
  const auto* affine = static_cast<const TfLiteAffineQuantization*>(tensor->quantization.params);
  // A non-null result always has at least one scale, so callers can read scale->data[0].
  if (affine == nullptr || affine->scale == nullptr || affine->scale->size == 0) return nullptr;
  return affine;
}

// uint8 gets [0, 255]; every other type gets [-128, 127].
int32_t QuantizedMin(TfLiteType type) { return type == kTfLiteUInt8 ? 0 : -128; }
int32_t QuantizedMax(TfLiteType type) { return type == kTfLiteUInt8 ? 255 : 127; }

TfLiteStatus CheckPerTensorQuantization(TfLiteContext* context, const TfLiteTensor* tensor) {
  const TfLiteAffineQuantization* affine = GetAffineQuantization(tensor);
  // Validates the per-tensor params copy, not the affine arrays. The test !(scale > 0) also
  // rejects NaN.
  if (affine == nullptr || affine->scale->size != 1 || !(tensor->params.scale > 0) ||
      !std::isfinite(tensor->params.scale) ||
      tensor->params.zero_point < QuantizedMin(tensor->type) ||
      tensor->params.zero_point > QuantizedMax(tensor->type)) {
    context->ReportError(context, "An 8-bit tensor needs one positive scale and a zero point "
                                  "in its type's range.");
    return kTfLiteError;
  }
  return kTfLiteOk;
}

TfLiteStatus GetChannelQuantization(TfLiteContext* context, const TfLiteTensor* tensor,
                                    int dimension, std::vector<float>* scales,
                                    std::vector<int32_t>* zero_points) {
  const TfLiteAffineQuantization* affine = GetAffineQuantization(tensor);
  if (affine == nullptr || dimension < 0 || dimension >= NumDimensions(tensor)) {
    context->ReportError(context, "A quantized tensor has no scales.");
    return kTfLiteError;
  }
  const int channels = SizeOfDimension(tensor, dimension);
  const int count = affine->scale->size;
  const int zero_count = affine->zero_point == nullptr ? 0 : affine->zero_point->size;
  // Accepts either one shared scale, or one scale per channel with quantized_dimension equal to
  // dimension. Zero points must be absent (treated as 0) or match the scale count. For example, a
  // [8, 3] tensor on dimension 0 accepts 1 or 8 scales but not 3.
  if ((count != 1 && (count != channels || affine->quantized_dimension != dimension)) ||
      (zero_count != 0 && zero_count != count)) {
    context->ReportError(context, "A tensor has %d scales for %d channels.", count, channels);
    return kTfLiteError;
  }
  // Filling from the first entry covers the shared case; the loop then overwrites with per-channel
  // values only when there are several.
  scales->assign(channels, affine->scale->data[0]);
  zero_points->assign(channels, zero_count == 0 ? 0 : affine->zero_point->data[0]);
  for (int c = 0; c < channels; ++c) {
    if (count > 1) {
      (*scales)[c] = affine->scale->data[c];
      if (zero_count > 0) (*zero_points)[c] = affine->zero_point->data[c];
    }
    if (!((*scales)[c] > 0) || !std::isfinite((*scales)[c]) ||
        (*zero_points)[c] < QuantizedMin(tensor->type) ||
        (*zero_points)[c] > QuantizedMax(tensor->type)) {
      context->ReportError(context, "Channel %d has scale %f and zero point %d.", c,
                           (*scales)[c], (*zero_points)[c]);
      return kTfLiteError;
    }
  }
  return kTfLiteOk;
}

void DequantizeToFloat(const TfLiteTensor* tensor, float* out) {
  const int64_t count = NumElements(tensor);
  const float scale = tensor->params.scale;
  const int32_t zero = tensor->params.zero_point;
  switch (tensor->type) {
    case kTfLiteUInt8:
      // For example, uint8 130 with zero point 128 and scale 0.5 gives 1.0.
      for (int64_t i = 0; i < count; ++i) out[i] = scale * (tensor->data.uint8[i] - zero);
      break;
    case kTfLiteInt8:
      for (int64_t i = 0; i < count; ++i) out[i] = scale * (tensor->data.int8[i] - zero);
      break;
    default:
      // Every type other than uint8 and int8 is read as float.
      std::copy(tensor->data.f, tensor->data.f + count, out);
      break;
  }
}

void QuantizeFromFloat(const float* values, TfLiteTensor* tensor) {
  const int64_t count = NumElements(tensor);
  if (tensor->type == kTfLiteFloat32) {
    std::copy(values, values + count, tensor->data.f);
    return;
  }
  // For example, 1.0 with scale 0.5 and zero point 128 gives round(2) + 128 = 130.
  const float inverse = 1.0f / tensor->params.scale;
  const float zero = static_cast<float>(tensor->params.zero_point);
  const float low = static_cast<float>(QuantizedMin(tensor->type));
  const float high = static_cast<float>(QuantizedMax(tensor->type));
  for (int64_t i = 0; i < count; ++i) {
    float q = std::round(values[i] * inverse) + zero;
    // NaN maps to the zero point, and infinities clamp to the ends of the type's range.
    q = std::isnan(q) ? zero : std::min(high, std::max(low, q));
    if (tensor->type == kTfLiteUInt8) {
      tensor->data.uint8[i] = static_cast<uint8_t>(q);
    } else {
      tensor->data.int8[i] = static_cast<int8_t>(q);
    }
  }
}

// frexp splits the multiplier into a fraction in [0.5, 1) and a power of two, and the fraction is
// stored as a Q31 value. For example, 0.75 gives shift 0 and quantized round(0.75 * 2^31) =
// 1610612736.
void QuantizeMultiplier(double multiplier, int32_t* quantized, int* shift) {
  // Zero, negative, NaN and infinite multipliers give (0, 0), which makes every product 0.
  if (!(multiplier > 0) || !std::isfinite(multiplier)) {
    *quantized = 0;
    *shift = 0;
    return;
  }
  const double fraction = std::frexp(multiplier, shift);
  int64_t q = static_cast<int64_t>(std::llround(fraction * (int64_t{1} << 31)));
  // A fraction that rounds up to 1.0 gives 2^31, which does not fit in int32, so it is halved and
  // the shift raised by one.
  if (q == (int64_t{1} << 31)) {
    q /= 2;
    ++*shift;
  }
  // Multipliers too small for the encoding become 0.
  if (*shift < -31) {
    *shift = 0;
    q = 0;
  }
  // Multipliers too large are capped at the largest encodable pair.
  if (*shift > 30) {
    *shift = 30;
    q = (int64_t{1} << 31) - 1;
  }
  *quantized = static_cast<int32_t>(q);
}

// For example, x = 100 with quantized 1610612736 and shift 0 gives product 161061273600, shifted
// right by 31 with rounding to 75.
int32_t MultiplyByQuantizedMultiplier(int32_t x, int32_t quantized, int shift) {
  // x * quantized * 2^(shift - 31), rounding half away from zero, in 64 bits.
  const int64_t product = static_cast<int64_t>(x) * quantized;
  const int total_shift = 31 - shift;
  if (total_shift <= 0) {
    // Saturates before scaling: shifting a negative value left, or past 64 bits, is undefined.
    // Any nonzero product scaled by 2^31 or more saturates, so 31 stands for larger shifts.
    const int left = std::min(-total_shift, 31);
    if (product > (int64_t{INT32_MAX} >> left)) return INT32_MAX;
    if (product < (int64_t{INT32_MIN} >> left)) return INT32_MIN;
    return static_cast<int32_t>(product * (int64_t{1} << left));
  }
  // This keeps half, which is 1 << (total_shift - 1), inside int64.
  if (total_shift >= 63) return 0;
  const int64_t half = int64_t{1} << (total_shift - 1);
  // Negative values are rounded on their magnitude, so -75.5 becomes -76, the same as 75.5 becomes
  // 76.
  const int64_t value = product >= 0 ? (product + half) >> total_shift
                                     : -((-product + half) >> total_shift);
  return static_cast<int32_t>(std::min<int64_t>(INT32_MAX, std::max<int64_t>(INT32_MIN, value)));
}

// Float accepts every activation except SignBit. Other types accept only None, Relu, Relu6 and
// ReluN1To1, which ActivationRange can express as a clamp.
TfLiteStatus CheckActivation(TfLiteContext* context, TfLiteFusedActivation activation,
                             TfLiteType type) {
  const bool clamping = activation == kTfLiteActNone || activation == kTfLiteActRelu ||
                        activation == kTfLiteActRelu6 || activation == kTfLiteActReluN1To1;
  if (type == kTfLiteFloat32 ? activation != kTfLiteActSignBit : clamping) return kTfLiteOk;
  context->ReportError(context, "Fused activation %d is not supported for %s.",
                       static_cast<int>(activation), TfLiteTypeGetName(type));
  return kTfLiteError;
}

// For example, int8 with scale 0.5, zero point -128 and Relu6 gives low = max(-128, -128) = -128
// and high = min(127, -128 + 12) = -116.
void ActivationRange(TfLiteFusedActivation activation, float scale, int32_t zero_point,
                     int32_t type_min, int32_t type_max, int32_t* low, int32_t* high) {
  auto quantize = [&](float value) {
    return zero_point + static_cast<int32_t>(std::round(value / scale));
  };
  *low = type_min;
  *high = type_max;
  if (activation == kTfLiteActRelu) {
    *low = std::max(type_min, quantize(0));
  } else if (activation == kTfLiteActRelu6) {
    *low = std::max(type_min, quantize(0));
    *high = std::min(type_max, quantize(6));
  } else if (activation == kTfLiteActReluN1To1) {
    *low = std::max(type_min, quantize(-1));
    *high = std::min(type_max, quantize(1));
  }
}

// Subnormals are mantissa * 2^-24; normals are (mantissa | 0x400) * 2^(exponent - 25). For
// example, 0x3C00 has exponent 15 and mantissa 0, so 1024 * 2^-10 = 1.0.
float HalfToFloat(uint16_t bits) {
  const int sign = bits >> 15;
  const int exponent = (bits >> 10) & 0x1f;
  const int mantissa = bits & 0x3ff;
  float value;
  if (exponent == 0) {
    value = std::ldexp(static_cast<float>(mantissa), -24);
  } else if (exponent == 31) {
    value = mantissa == 0 ? INFINITY : NAN;
  } else {
    value = std::ldexp(static_cast<float>(mantissa | 0x400), exponent - 25);
  }
  return sign ? -value : value;
}

// int64 values are read through memcpy, so the buffer need not be 8-byte aligned. Every type other
// than int64 is read as int32.
int64_t GetIndexValue(const TfLiteTensor* tensor, int64_t i) {
  if (tensor->type == kTfLiteInt64) {
    int64_t value;
    std::memcpy(&value, tensor->data.raw_const + i * sizeof(int64_t), sizeof(value));
    return value;
  }
  return tensor->data.i32[i];
}

}  // namespace tflite
