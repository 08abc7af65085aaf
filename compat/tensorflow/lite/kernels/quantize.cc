// QUANTIZE (float32 to 8-bit, or 8-bit to 8-bit under another scale and zero point), DEQUANTIZE
// (8-bit, per-tensor or per-channel, and float16 to float32) and CAST between bool, uint8, int8,
// int32, int64 and float32 (float to integer truncates toward zero, saturating).

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "tensorflow/lite/c/builtin_op_data.h"
#include "tensorflow/lite/c/common.h"
#include "tensorflow/lite/kernels/builtin_op_kernels.h"
#include "tensorflow/lite/kernels/kernel_util.h"

namespace tflite {
namespace ops {
namespace builtin {
namespace quantize {
namespace {

// Requires exactly one input and one output, and returns the getters' error status instead of
// handing back a null tensor.
TfLiteStatus GetTensors(TfLiteContext* context, TfLiteNode* node, const TfLiteTensor** input,
                        TfLiteTensor** output) {
  TF_LITE_ENSURE_EQ(context, NumInputs(node), 1);
  TF_LITE_ENSURE_EQ(context, NumOutputs(node), 1);
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 0, input));
  return GetOutputSafe(context, node, 0, output);
}

TfLiteStatus QuantizePrepare(TfLiteContext* context, TfLiteNode* node) {
  TF_LITE_ENSURE_OK(context, CheckInputsPresent(context, node));
  const TfLiteTensor* input;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetTensors(context, node, &input, &output));
  // Float32 input is quantized; 8-bit input is rescaled to the output's scale and zero point.
  TF_LITE_ENSURE(context, input->type == kTfLiteFloat32 || IsQuantized8(input->type));
  TF_LITE_ENSURE(context, IsQuantized8(output->type));
  TF_LITE_ENSURE_OK(context, CheckPerTensorQuantization(context, output));
  if (IsQuantized8(input->type)) TF_LITE_ENSURE_OK(context, CheckPerTensorQuantization(context, input));
  // ResizeTensor takes ownership of the copied dims, so the output gets the input's shape.
  return context->ResizeTensor(context, output, TfLiteIntArrayCopy(input->dims));
}

// Computes out = clamp(MultiplyByQuantizedMultiplier(in - in_zero) + out_zero). With scales 0.5 in
// and 0.25 out (ratio 2), in = 10 and in_zero = 0 give 20; out_zero = -128 makes an int8 result of
// -108, and uint8 input 200 with out_zero 0 gives 400, clamped to 255.
template <typename In, typename Out>
void Requantize(const In* in, int64_t count, int32_t in_zero, int32_t out_zero, int32_t multiplier,
                int shift, Out* out) {
  for (int64_t i = 0; i < count; ++i) {
    // In 64 bits: a large multiplier saturates the product, and the zero point is added after.
    int64_t value =
        int64_t{MultiplyByQuantizedMultiplier(in[i] - in_zero, multiplier, shift)} + out_zero;
    // The clamp into Out's range happens in 64 bits, before narrowing.
    value = std::min<int64_t>(std::numeric_limits<Out>::max(),
                              std::max<int64_t>(std::numeric_limits<Out>::min(), value));
    out[i] = static_cast<Out>(value);
  }
}

TfLiteStatus QuantizeEval(TfLiteContext* context, TfLiteNode* node) {
  const TfLiteTensor* input;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetTensors(context, node, &input, &output));
  if (input->type == kTfLiteFloat32) {
    QuantizeFromFloat(input->data.f, output);
    return kTfLiteOk;
  }
  // 8-bit to 8-bit: a fixed-point rescale by the ratio of the scales.
  int32_t multiplier;
  int shift;
  // The ratio is computed in double: input scale 0.5 over output scale 0.25 gives 2, so each input
  // step is two output steps.
  QuantizeMultiplier(static_cast<double>(input->params.scale) / output->params.scale,
                     &multiplier, &shift);
  const int64_t count = NumElements(input);
  const int32_t in_zero = input->params.zero_point;
  const int32_t out_zero = output->params.zero_point;
  // Prepare admits only 8-bit types on this path, so these four branches cover every input and
  // output pair.
  if (input->type == kTfLiteUInt8) {
    if (output->type == kTfLiteUInt8) {
      Requantize(input->data.uint8, count, in_zero, out_zero, multiplier, shift,
                 output->data.uint8);
    } else {
      Requantize(input->data.uint8, count, in_zero, out_zero, multiplier, shift, output->data.int8);
    }
  } else if (output->type == kTfLiteUInt8) {
    Requantize(input->data.int8, count, in_zero, out_zero, multiplier, shift, output->data.uint8);
  } else {
    Requantize(input->data.int8, count, in_zero, out_zero, multiplier, shift, output->data.int8);
  }
  return kTfLiteOk;
}

// Checks the quantization without keeping it: the scales and zero points gathered here are
// discarded and rebuilt in DequantizeEval.
TfLiteStatus DequantizePrepare(TfLiteContext* context, TfLiteNode* node) {
  TF_LITE_ENSURE_OK(context, CheckInputsPresent(context, node));
  const TfLiteTensor* input;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetTensors(context, node, &input, &output));
  TF_LITE_ENSURE(context, input->type == kTfLiteFloat16 || IsQuantized8(input->type));
  TF_LITE_ENSURE_TYPES_EQ(context, output->type, kTfLiteFloat32);
  if (IsQuantized8(input->type)) {
    const TfLiteAffineQuantization* affine = GetAffineQuantization(input);
    TF_LITE_ENSURE(context, affine != nullptr);
    std::vector<float> scales;
    std::vector<int32_t> zero_points;
    if (affine->scale->size == 1) {
      TF_LITE_ENSURE_OK(context, CheckPerTensorQuantization(context, input));
    } else {
      TF_LITE_ENSURE_OK(context, GetChannelQuantization(context, input,
                                                        affine->quantized_dimension, &scales,
                                                        &zero_points));
    }
  }
  return context->ResizeTensor(context, output, TfLiteIntArrayCopy(input->dims));
}

TfLiteStatus DequantizeEval(TfLiteContext* context, TfLiteNode* node) {
  const TfLiteTensor* input;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetTensors(context, node, &input, &output));
  const int64_t count = NumElements(input);
  if (input->type == kTfLiteFloat16) {
    for (int64_t i = 0; i < count; ++i) {
      uint16_t bits;
      // Each half is copied out of the raw bytes, so the input needs no 2-byte alignment.
      std::memcpy(&bits, input->data.raw_const + i * sizeof(bits), sizeof(bits));
      output->data.f[i] = HalfToFloat(bits);
    }
    return kTfLiteOk;
  }
  // Prepare has already required affine quantization for 8-bit input, so affine is not null here.
  const TfLiteAffineQuantization* affine = GetAffineQuantization(input);
  if (affine->scale->size == 1) {
    DequantizeToFloat(input, output->data.f);
    return kTfLiteOk;
  }
  std::vector<float> scales;
  std::vector<int32_t> zero_points;
  const int dimension = affine->quantized_dimension;
  TF_LITE_ENSURE_OK(context,
                    GetChannelQuantization(context, input, dimension, &scales, &zero_points));
  // inner is the product of the dimensions after the quantized one. For dims [2, 3, 4] with
  // dimension 1, inner is 4 and channels is 3, so flat index 17 gives 17 / 4 = 4 and 4 % 3 = 1,
  // which is channel 1.
  int64_t inner = 1;
  for (int i = dimension + 1; i < NumDimensions(input); ++i) inner *= input->dims->data[i];
  const int64_t channels = SizeOfDimension(input, dimension);
  for (int64_t i = 0; i < count; ++i) {
    const int64_t c = (i / inner) % channels;
    const int32_t q = input->type == kTfLiteUInt8 ? input->data.uint8[i] : input->data.int8[i];
    // The subtraction is done in int32 before scaling, so q = -128 with zero point 127 gives -255.
    output->data.f[i] = scales[c] * (q - zero_points[c]);
  }
  return kTfLiteOk;
}

bool IsCastType(TfLiteType type) {
  return type == kTfLiteBool || type == kTfLiteUInt8 || type == kTfLiteInt8 ||
         type == kTfLiteInt32 || type == kTfLiteInt64 || type == kTfLiteFloat32;
}

// Any pair of the six listed types is accepted; any other type is logged by name and rejected.
TfLiteStatus CastPrepare(TfLiteContext* context, TfLiteNode* node) {
  TF_LITE_ENSURE_OK(context, CheckInputsPresent(context, node));
  const TfLiteTensor* input;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetTensors(context, node, &input, &output));
  if (!IsCastType(input->type) || !IsCastType(output->type)) {
    TF_LITE_KERNEL_LOG(context, "CAST from %s to %s is not supported.",
                       TfLiteTypeGetName(input->type), TfLiteTypeGetName(output->type));
    return kTfLiteError;
  }
  return context->ResizeTensor(context, output, TfLiteIntArrayCopy(input->dims));
}

// Converting to bool tests for nonzero, and float to integer saturates. Every other conversion is
// a plain static_cast, so integer narrowing does not saturate: int32 300 cast to uint8 gives 44.
template <typename To, typename From>
To CastValue(From value) {
  if constexpr (std::is_same<To, bool>::value) {
    return value != From{0};
  } else if constexpr (std::is_floating_point<From>::value && !std::is_floating_point<To>::value) {
    // Float to integer saturates (NaN gives 0) instead of the undefined out-of-range conversion.
    if (std::isnan(value)) return To{0};
    // The limit of int32 is exact as a float, but its maximum rounds up to 2^31, so any float at
    // or above 2^31 saturates and the largest float below it, 2147483520, converts directly.
    if (value <= static_cast<From>(std::numeric_limits<To>::min())) {
      return std::numeric_limits<To>::min();
    }
    if (value >= static_cast<From>(std::numeric_limits<To>::max())) {
      return std::numeric_limits<To>::max();
    }
    return static_cast<To>(value);
  } else {
    return static_cast<To>(value);
  }
}

template <typename From, typename To>
void CastAll(const From* in, int64_t count, To* out) {
  for (int64_t i = 0; i < count; ++i) out[i] = CastValue<To>(in[i]);
}

// The default case only returns an error status; CastPrepare has already rejected any other output
// type.
template <typename From>
TfLiteStatus CastFrom(const From* in, int64_t count, TfLiteTensor* output) {
  switch (output->type) {
    case kTfLiteBool: CastAll(in, count, output->data.b); break;
    case kTfLiteUInt8: CastAll(in, count, output->data.uint8); break;
    case kTfLiteInt8: CastAll(in, count, output->data.int8); break;
    case kTfLiteInt32: CastAll(in, count, output->data.i32); break;
    case kTfLiteInt64: CastAll(in, count, output->data.i64); break;
    case kTfLiteFloat32: CastAll(in, count, output->data.f); break;
    default: return kTfLiteError;
  }
  return kTfLiteOk;
}

TfLiteStatus CastEval(TfLiteContext* context, TfLiteNode* node) {
  const TfLiteTensor* input;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetTensors(context, node, &input, &output));
  const int64_t count = NumElements(input);
  switch (input->type) {
    case kTfLiteBool: {
      // Bool bytes from a model may hold any value; any nonzero byte is true.
      std::vector<uint8_t> values(count);
      // Bool bytes are first normalised to 0 or 1, so a true byte 0x05 casts to the integer 1.
      for (int64_t i = 0; i < count; ++i) values[i] = input->data.uint8[i] != 0;
      return CastFrom(values.data(), count, output);
    }
    case kTfLiteUInt8: return CastFrom(input->data.uint8, count, output);
    case kTfLiteInt8: return CastFrom(input->data.int8, count, output);
    case kTfLiteInt32: return CastFrom(input->data.i32, count, output);
    case kTfLiteFloat32: return CastFrom(input->data.f, count, output);
    case kTfLiteInt64: {
      // Constant int64 data is only 4-byte aligned in a model: copy it out first.
      std::vector<int64_t> values(count);
      // The guard skips memcpy on an empty vector, whose data() may be null.
      if (count > 0) std::memcpy(values.data(), input->data.raw_const, count * sizeof(int64_t));
      return CastFrom(values.data(), count, output);
    }
    default: return kTfLiteError;
  }
}

}  // namespace
}  // namespace quantize

// The first two fields (init and free) are null, so nodes keep no per-node data; each call returns
// the same static registration.
TfLiteRegistration* Register_QUANTIZE() {
  static TfLiteRegistration registration = {nullptr, nullptr, quantize::QuantizePrepare,
                                            quantize::QuantizeEval, nullptr, 0, nullptr, 0,
                                            nullptr, nullptr, 0};
  return &registration;
}

TfLiteRegistration* Register_DEQUANTIZE() {
  static TfLiteRegistration registration = {nullptr, nullptr, quantize::DequantizePrepare,
                                            quantize::DequantizeEval, nullptr, 0, nullptr, 0,
                                            nullptr, nullptr, 0};
  return &registration;
}

TfLiteRegistration* Register_CAST() {
  static TfLiteRegistration registration = {nullptr, nullptr, quantize::CastPrepare,
                                            quantize::CastEval, nullptr, 0, nullptr, 0, nullptr,
                                            nullptr, 0};
  return &registration;
}

}  // namespace builtin
}  // namespace ops
}  // namespace tflite
