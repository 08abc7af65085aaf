// FULLY_CONNECTED: output[b, u] = activation(sum_k input[b, k] * weights[u, k] + bias[u]).
// The input is read as [batch, depth] with depth the weights' second dimension; with
// keep_num_dims the output keeps the input's leading dimensions.
//
// Types: float32; uint8 (per-tensor weights, int32 bias); int8 (weights per tensor or per
// output channel, int32 bias); hybrid (float32 input and output, int8 weights per tensor or per
// channel, float32 bias). 8-bit results are requantised in fixed point.

#include <algorithm>
#include <cstring>
#include <vector>

#include "tensorflow/lite/c/builtin_op_data.h"
#include "tensorflow/lite/c/common.h"
#include "tensorflow/lite/kernels/builtin_op_kernels.h"
#include "tensorflow/lite/kernels/kernel_util.h"
#include "tensorflow/lite/kernels/matmul_util.h"

namespace tflite {
namespace ops {
namespace builtin {
namespace fully_connected {
namespace {

// Input tensor indices; the bias at index 2 is optional.
constexpr int kInput = 0;
constexpr int kWeights = 1;
constexpr int kBias = 2;

// What Prepare works out for Eval.
struct OpData {
  std::vector<float> weight_scales;       // per output unit
  // One zero point per output unit, filled by GetChannelQuantization along dimension 0.
  std::vector<int32_t> weight_zero_points;
  std::vector<int32_t> multipliers;       // 8-bit: per unit requantisation
  std::vector<int32_t> shifts;
  // The quantized clamp range after the fused activation, set only for 8-bit inputs.
  int32_t output_min = 0;
  int32_t output_max = 0;
  // The weights in the products' layout: packed once in Prepare when constant, else on each
  // Eval. 8-bit zero points are in the packed (signed) domain.
  PackedWeights packed;
  bool packed_constant = false;
  const void* packed_from = nullptr;  // the constant's bytes, so a second Prepare keeps the copy
  // One zero point per unit, converted into the packed domain.
  std::vector<int32_t> packed_zero_points;
  ProductContext product;
};

// Each node owns one OpData through user_data, created here and deleted in Free.
void* Init(TfLiteContext*, const char*, size_t) { return new OpData; }
void Free(TfLiteContext*, void* buffer) { delete static_cast<OpData*>(buffer); }

// Packs weights [units, depth] of any of the kernel's weight types.
void PackWeights(const TfLiteTensor* weights, int units, int depth, PackedWeights* packed) {
  switch (weights->type) {
    case kTfLiteFloat32:
      packed->Pack(WeightSource<float>{weights->data.f, depth, 1}, units, depth);
      break;
    case kTfLiteInt8:
      packed->Pack(WeightSource<int8_t>{weights->data.int8, depth, 1}, units, depth);
      break;
    default:
      packed->Pack(WeightSource<uint8_t>{weights->data.uint8, depth, 1}, units, depth);
      break;
  }
}

// Validates the operands, records weight quantization and per-unit requantization, packs constant
// weights once, and sizes the output, all ahead of Eval.
TfLiteStatus Prepare(TfLiteContext* context, TfLiteNode* node) {
  auto* data = static_cast<OpData*>(node->user_data);
  const auto* params = static_cast<const TfLiteFullyConnectedParams*>(node->builtin_data);
  TF_LITE_ENSURE(context, params != nullptr && data != nullptr);
  TF_LITE_ENSURE(context, NumInputs(node) == 2 || NumInputs(node) == 3);
  TF_LITE_ENSURE_EQ(context, NumOutputs(node), 1);
  if (params->weights_format != kTfLiteFullyConnectedWeightsFormatDefault) {
    TF_LITE_KERNEL_LOG(context, "FULLY_CONNECTED: shuffled weights are not supported.");
    return kTfLiteError;
  }
  const TfLiteTensor* input;
  const TfLiteTensor* weights;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, kInput, &input));
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, kWeights, &weights));
  TF_LITE_ENSURE_OK(context, GetOutputSafe(context, node, 0, &output));
  TF_LITE_ENSURE_EQ(context, NumDimensions(weights), 2);
  const int units = SizeOfDimension(weights, 0);
  const int depth = SizeOfDimension(weights, 1);
  // A positive depth keeps the modulo and the divisions below defined.
  TF_LITE_ENSURE(context, depth > 0);
  TF_LITE_ENSURE(context, NumDimensions(input) >= 1);
  const int64_t input_count = NumElements(input);
  // The input must split into whole rows of depth values. For example, 24 elements with depth 12
  // give 2 batches, while depth 5 fails.
  TF_LITE_ENSURE_EQ(context, input_count % depth, 0);
  const TfLiteTensor* bias = NumInputs(node) == 3 ? GetOptionalInputTensor(context, node, kBias)
                                                  : nullptr;
  // The bias needs exactly one value per output unit.
  if (bias != nullptr) TF_LITE_ENSURE_EQ(context, NumElements(bias), units);

  const bool hybrid = input->type == kTfLiteFloat32 && weights->type == kTfLiteInt8;
  if (input->type == kTfLiteFloat32 && !hybrid) {
    TF_LITE_ENSURE_TYPES_EQ(context, weights->type, kTfLiteFloat32);
  } else if (!hybrid) {
    // Outside float32 and hybrid, the input must be an 8-bit type and the weights must have the
    // same type.
    if (!IsQuantized8(input->type) || weights->type != input->type) {
      TF_LITE_KERNEL_LOG(context, "FULLY_CONNECTED does not support %s input with %s weights.",
                         TfLiteTypeGetName(input->type), TfLiteTypeGetName(weights->type));
      return kTfLiteError;
    }
  }
  TF_LITE_ENSURE_TYPES_EQ(context, output->type, input->type);
  TF_LITE_ENSURE_OK(context, CheckActivation(context, params->activation, input->type));
  // Float and hybrid take a float bias; the 8-bit paths take int32.
  if (bias != nullptr) {
    TF_LITE_ENSURE_TYPES_EQ(context, bias->type,
                            input->type == kTfLiteFloat32 ? kTfLiteFloat32 : kTfLiteInt32);
  }
  if (weights->type != kTfLiteFloat32) {
    TF_LITE_ENSURE_OK(context, GetChannelQuantization(context, weights, 0, &data->weight_scales,
                                                      &data->weight_zero_points));
    if (input->type == kTfLiteUInt8) {
      // uint8 weights carry one scale and zero point.
      TF_LITE_ENSURE_OK(context, CheckPerTensorQuantization(context, weights));
    }
  }
  // Converting each unit's zero point here lets the product routines use one signed domain for
  // both int8 and uint8 weights.
  if (weights->type != kTfLiteFloat32) {
    const bool is_signed = weights->type == kTfLiteInt8;
    data->packed_zero_points.resize(units);
    for (int u = 0; u < units; ++u) {
      data->packed_zero_points[u] = PackedZeroPoint(data->weight_zero_points[u], is_signed);
    }
  }
  // Constant weights are repacked only when their bytes or shape changed. A repeated Prepare on
  // the same constant therefore keeps the existing copy.
  data->packed_constant = IsConstantTensor(weights);
  if (data->packed_constant && (data->packed_from != weights->data.raw_const ||
                                data->packed.units() != units || data->packed.depth() != depth)) {
    PackWeights(weights, units, depth, &data->packed);
    data->packed_from = weights->data.raw_const;
  }
  // Clearing the source pointer makes sure the next constant seen by Prepare is packed again.
  if (!data->packed_constant) data->packed_from = nullptr;
  if (IsQuantized8(input->type)) {
    TF_LITE_ENSURE_OK(context, CheckPerTensorQuantization(context, input));
    TF_LITE_ENSURE_OK(context, CheckPerTensorQuantization(context, output));
    data->multipliers.resize(units);
    data->shifts.resize(units);
    for (int u = 0; u < units; ++u) {
      // The real multiplier is s_in * s_w[u] / s_out. For example, 0.5 * 0.01 / 0.02 = 0.25, which
      // QuantizeMultiplier splits into a fixed-point multiplier and a shift.
      const double real = static_cast<double>(input->params.scale) * data->weight_scales[u] /
                          output->params.scale;
      int shift;
      QuantizeMultiplier(real, &data->multipliers[u], &shift);
      data->shifts[u] = shift;
    }
    ActivationRange(params->activation, output->params.scale, output->params.zero_point,
                    QuantizedMin(output->type), QuantizedMax(output->type), &data->output_min,
                    &data->output_max);
  }

  TfLiteIntArray* output_shape;
  // With keep_num_dims, the last input dimension must equal depth and becomes units, so [2,3,4]
  // with weights [5,4] gives [2,3,5]. Otherwise the output is [batches, units].
  if (params->keep_num_dims) {
    TF_LITE_ENSURE_EQ(context, SizeOfDimension(input, NumDimensions(input) - 1), depth);
    output_shape = TfLiteIntArrayCopy(input->dims);
    if (output_shape == nullptr) return kTfLiteError;
    output_shape->data[output_shape->size - 1] = units;
  } else {
    const int64_t batches = input_count / depth;
    // Eval casts batches to int, so it must fit.
    TF_LITE_ENSURE(context, batches <= INT32_MAX);
    output_shape = TfLiteIntArrayCreate(2);
    if (output_shape == nullptr) return kTfLiteError;
    output_shape->data[0] = static_cast<int>(batches);
    output_shape->data[1] = units;
  }
  // ResizeTensor takes ownership of output_shape.
  return context->ResizeTensor(context, output, output_shape);
}

// The packed weights: Prepare's copy of a constant, or the operand packed now.
const PackedWeights& Weights(OpData* data, const TfLiteTensor* weights, int units, int depth) {
  if (!data->packed_constant) PackWeights(weights, units, depth, &data->packed);
  return data->packed;
}

template <typename T>
void EvalQuantized(OpData* data, const TfLiteTensor* input, const TfLiteTensor* weights,
                   const TfLiteTensor* bias, int units, int depth, int batches,
                   TfLiteTensor* output) {
  // The bias pointer may be null. The per-unit multipliers and shifts and the clamp range come
  // from Prepare.
  const Requantization r = {bias != nullptr ? bias->data.i32 : nullptr,
                            data->multipliers.data(),
                            data->shifts.data(),
                            output->params.zero_point,
                            data->output_min,
                            data->output_max};
  QuantizedProduct(&data->product, Weights(data, weights, units, depth),
                   data->packed_zero_points.data(), reinterpret_cast<const T*>(input->data.raw),
                   input->params.zero_point, batches, r, reinterpret_cast<T*>(output->data.raw));
}

TfLiteStatus Eval(TfLiteContext* context, TfLiteNode* node) {
  auto* data = static_cast<OpData*>(node->user_data);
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
  // Batches are derived again from the element count, with depth already checked positive in
  // Prepare.
  const int batches = static_cast<int>(NumElements(input) / depth);
  switch (input->type) {
    case kTfLiteFloat32: {
      float* out = output->data.f;
      // Each output row is seeded with the bias, or zero without one, before the product calls
      // below receive out.
      for (int b = 0; b < batches; ++b) {
        float* row = out + static_cast<int64_t>(b) * units;
        if (bias != nullptr) {
          std::memcpy(row, bias->data.raw_const, units * sizeof(float));
        } else {
          std::fill(row, row + units, 0.0f);
        }
      }
      if (weights->type == kTfLiteInt8) {
        HybridProduct(&data->product, Weights(data, weights, units, depth),
                      data->weight_scales.data(), data->packed_zero_points.data(), input->data.f,
                      batches, out);
      } else {
        AccumulateFloatProduct(Weights(data, weights, units, depth), input->data.f, batches,
                               out);
      }
      // Float outputs get the activation applied element by element here; the 8-bit paths clamp
      // through output_min and output_max instead.
      if (params->activation != kTfLiteActNone) {
        const int64_t count = static_cast<int64_t>(batches) * units;
        for (int64_t i = 0; i < count; ++i) out[i] = ActivationFunction(params->activation, out[i]);
      }
      return kTfLiteOk;
    }
    case kTfLiteUInt8:
      EvalQuantized<uint8_t>(data, input, weights, bias, units, depth, batches, output);
      return kTfLiteOk;
    case kTfLiteInt8:
      EvalQuantized<int8_t>(data, input, weights, bias, units, depth, batches, output);
      return kTfLiteOk;
    // Only float32, uint8 and int8 inputs have an evaluation path.
    default:
      return kTfLiteError;
  }
}

}  // namespace
}  // namespace fully_connected

// One static registration serves every node; the slots after Eval stay null or zero.
TfLiteRegistration* Register_FULLY_CONNECTED() {
  static TfLiteRegistration registration = {
      fully_connected::Init, fully_connected::Free, fully_connected::Prepare,
      fully_connected::Eval, nullptr, 0, nullptr, 0, nullptr, nullptr, 0};
  return &registration;
}

}  // namespace builtin
}  // namespace ops
}  // namespace tflite
