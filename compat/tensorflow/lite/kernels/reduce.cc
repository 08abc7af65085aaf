// Reductions: MEAN and SUM over the axes of a second input (negative axes count from the end,
// repeats are allowed), keeping reduced dimensions as 1 with keep_dims; ARG_MAX along one axis,
// the first maximum winning, to int32 or int64. The axes are read while preparing when they are
// constant, otherwise while the node runs (the output is then dynamic).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tensorflow/lite/c/builtin_op_data.h"
#include "tensorflow/lite/c/common.h"
#include "tensorflow/lite/kernels/builtin_op_kernels.h"
#include "tensorflow/lite/kernels/kernel_util.h"

namespace tflite {
namespace ops {
namespace builtin {
namespace reduce {
namespace {

// Kind picks which reduction a Prepare and Eval instantiation performs. Both kinds build
// per-output sums the same way, and kMean then divides each sum by the number of input elements
// folded into it. The kinds also accept different inputs in Prepare: kMean takes float32, int32
// and 8-bit quantized, while kSum takes float32, int32 and int64.
enum class Kind { kMean, kSum };

// Marks the axes named by `axes` in `reduced` (input rank entries); fails on an axis outside
// [-rank, rank).
TfLiteStatus ReducedAxes(TfLiteContext* context, const TfLiteTensor* input,
                         const TfLiteTensor* axes, std::vector<bool>* reduced) {
  const int rank = NumDimensions(input);
  // Every flag starts false, so a repeated axis only sets the same flag again: on rank 3, axes {1,
  // -2} both mark index 1. An empty axes tensor leaves all flags false and reduces nothing.
  reduced->assign(rank, false);
  const int64_t count = NumElements(axes);
  for (int64_t i = 0; i < count; ++i) {
    const int64_t axis = GetIndexValue(axes, i);
    // The range is checked before normalising, so on rank 3 only -3 to 2 pass, and -3 then maps to
    // index 0.
    if (axis < -rank || axis >= rank) {
      TF_LITE_KERNEL_LOG(context, "Axis %lld is outside a tensor of rank %d.",
                         static_cast<long long>(axis), rank);
      return kTfLiteError;
    }
    (*reduced)[axis < 0 ? axis + rank : axis] = true;
  }
  return kTfLiteOk;
}

// Builds the reduced shape from the flags. Kept dimensions are copied, and reduced ones are
// dropped or, with keep_dims, set to 1: input [2,3,4] reduced on axis 1 gives [2,1,4] or [2,4].
// Returns null when the array cannot be created; otherwise the caller owns it.
TfLiteIntArray* ReducedShape(const TfLiteTensor* input, const std::vector<bool>& reduced,
                             bool keep_dims) {
  std::vector<int> dims;
  for (int i = 0; i < NumDimensions(input); ++i) {
    if (!reduced[i]) {
      dims.push_back(input->dims->data[i]);
    } else if (keep_dims) {
      dims.push_back(1);
    }
  }
  TfLiteIntArray* shape = TfLiteIntArrayCreate(static_cast<int>(dims.size()));
  if (shape != nullptr) std::copy(dims.begin(), dims.end(), shape->data);
  return shape;
}

// Reads the axes tensor afresh on each call, so it serves both Prepare with constant axes and Eval
// with a dynamic output.
TfLiteStatus ResizeReduced(TfLiteContext* context, TfLiteNode* node, const TfLiteTensor* input,
                           const TfLiteTensor* axes, TfLiteTensor* output) {
  const auto* params = static_cast<const TfLiteReducerParams*>(node->builtin_data);
  std::vector<bool> reduced;
  TF_LITE_ENSURE_OK(context, ReducedAxes(context, input, axes, &reduced));
  return ResizeOutput(context, output, ReducedShape(input, reduced, params->keep_dims));
}

template <Kind kKind>
TfLiteStatus Prepare(TfLiteContext* context, TfLiteNode* node) {
  TF_LITE_ENSURE_OK(context, CheckInputsPresent(context, node));
  TF_LITE_ENSURE(context, node->builtin_data != nullptr);
  TF_LITE_ENSURE_EQ(context, NumInputs(node), 2);
  TF_LITE_ENSURE_EQ(context, NumOutputs(node), 1);
  const TfLiteTensor* input;
  const TfLiteTensor* axes;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 0, &input));
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 1, &axes));
  TF_LITE_ENSURE_OK(context, GetOutputSafe(context, node, 0, &output));
  TF_LITE_ENSURE(context, axes->type == kTfLiteInt32 || axes->type == kTfLiteInt64);
  const bool supported = kKind == Kind::kMean
                             ? input->type == kTfLiteFloat32 || input->type == kTfLiteInt32 ||
                                   IsQuantized8(input->type)
                             : input->type == kTfLiteFloat32 || input->type == kTfLiteInt32 ||
                                   input->type == kTfLiteInt64;
  if (!supported) {
    TF_LITE_KERNEL_LOG(context, "Type %s is not supported by this reduction.",
                       TfLiteTypeGetName(input->type));
    return kTfLiteError;
  }
  // Eval writes its results in the input's element type, so the output must share that type.
  TF_LITE_ENSURE_TYPES_EQ(context, output->type, input->type);
  if (IsQuantized8(input->type)) {
    TF_LITE_ENSURE_OK(context, CheckPerTensorQuantization(context, input));
    TF_LITE_ENSURE_OK(context, CheckPerTensorQuantization(context, output));
  }
  // With axes known only at run time, the output shape cannot be fixed here; Eval resizes the
  // dynamic output on every invoke.
  if (!IsConstantTensor(axes)) {
    SetTensorToDynamic(output);
    return kTfLiteOk;
  }
  return ResizeReduced(context, node, input, axes, output);
}

// Adds each input element into the sum slot that ForEachBroadcast pairs it with under `kept`,
// where reduced dimensions have size 1. Each value is cast to Acc before adding, so int32 and
// int64 inputs accumulate as uint64 and float values as double.
template <typename T, typename Acc>
void Accumulate(const T* in, const TfLiteTensor* input, const TfLiteIntArray* kept,
                std::vector<Acc>* sums) {
  ForEachBroadcast<1>(input->dims, {kept}, [&](int64_t i, const std::array<int64_t, 1>& o) {
    (*sums)[o[0]] += static_cast<Acc>(in[i]);
  });
}

template <Kind kKind>
TfLiteStatus Eval(TfLiteContext* context, TfLiteNode* node) {
  const TfLiteTensor* input;
  const TfLiteTensor* axes;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 0, &input));
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 1, &axes));
  TF_LITE_ENSURE_OK(context, GetOutputSafe(context, node, 0, &output));
  if (IsDynamicTensor(output)) {
    TF_LITE_ENSURE_OK(context, ResizeReduced(context, node, input, axes, output));
  }
  // The keep_dims form is used whatever the option says. Dropping size-1 dimensions does not
  // change element order, so its flat indices are the output's.
  std::vector<bool> reduced;
  TF_LITE_ENSURE_OK(context, ReducedAxes(context, input, axes, &reduced));
  TfLiteIntArray* kept = ReducedShape(input, reduced, /*keep_dims=*/true);
  if (kept == nullptr) return kTfLiteError;
  const int64_t out_count = NumElements(kept);
  const int64_t in_count = NumElements(input);
  // Gives the number of input elements per output: [2,3,4] reduced on axis 1 gives 24 / 8 = 3. An
  // empty output makes this 0 instead of dividing by zero.
  const int64_t per_output = out_count == 0 ? 0 : in_count / out_count;
  TfLiteStatus status = kTfLiteOk;
  if (input->type == kTfLiteFloat32 || IsQuantized8(input->type)) {
    std::vector<float> values(in_count);
    DequantizeToFloat(input, values.data());
    std::vector<double> sums(out_count, 0.0);
    Accumulate(values.data(), input, kept, &sums);
    std::vector<float> result(out_count);
    for (int64_t i = 0; i < out_count; ++i) {
      // The per_output guard gives an empty slice a mean of 0. For example, input [0,3] reduced on
      // axis 0 has 3 outputs but per_output 0, so each sum of 0 is written as it is.
      result[i] = static_cast<float>(kKind == Kind::kMean && per_output > 0 ? sums[i] / per_output
                                                                            : sums[i]);
    }
    QuantizeFromFloat(result.data(), output);
  } else if (input->type == kTfLiteInt32 || input->type == kTfLiteInt64) {
    // Integer sums wrap modulo 2^64 as two's complement hardware adds them: a model's values may
    // be anything, and a signed overflow would be undefined behaviour.
    std::vector<uint64_t> sums(out_count, 0);
    if (input->type == kTfLiteInt32) {
      Accumulate(input->data.i32, input, kept, &sums);
    } else {
      Accumulate(input->data.i64, input, kept, &sums);
    }
    for (int64_t i = 0; i < out_count; ++i) {
      // Reads the wrapped total back as a signed value.
      const int64_t total = static_cast<int64_t>(sums[i]);
      // Integer division truncates toward zero: a total of -7 over 2 elements gives -3.
      const int64_t value = kKind == Kind::kMean && per_output > 0 ? total / per_output : total;
      // The output shares the input's type, so an int32 result is narrowed to 32 bits here.
      if (output->type == kTfLiteInt32) {
        output->data.i32[i] = static_cast<int32_t>(value);
      } else {
        output->data.i64[i] = value;
      }
    }
  } else {
    // Only types that Prepare refuses reach this branch; `kept` is still freed below.
    status = kTfLiteError;
  }
  TfLiteIntArrayFree(kept);
  return status;
}

// ARG_MAX.
TfLiteStatus ArgMaxAxis(TfLiteContext* context, const TfLiteTensor* input,
                        const TfLiteTensor* axis_tensor, int* axis) {
  // The axis input must hold exactly one value, whether as a scalar or as a one-element vector.
  TF_LITE_ENSURE_EQ(context, NumElements(axis_tensor), 1);
  const int rank = NumDimensions(input);
  const int64_t value = GetIndexValue(axis_tensor, 0);
  if (value < -rank || value >= rank) {
    TF_LITE_KERNEL_LOG(context, "ARG_MAX axis %lld is outside a tensor of rank %d.",
                       static_cast<long long>(value), rank);
    return kTfLiteError;
  }
  *axis = static_cast<int>(value < 0 ? value + rank : value);
  return kTfLiteOk;
}

TfLiteStatus ResizeArgMax(TfLiteContext* context, const TfLiteTensor* input,
                          const TfLiteTensor* axis_tensor, TfLiteTensor* output) {
  int axis;
  TF_LITE_ENSURE_OK(context, ArgMaxAxis(context, input, axis_tensor, &axis));
  // Prepare requires a rank of at least 1, so the output rank is never negative: input [2,5,3] on
  // axis 1 gives [2,3].
  TfLiteIntArray* shape = TfLiteIntArrayCreate(NumDimensions(input) - 1);
  if (shape == nullptr) return kTfLiteError;
  for (int i = 0, next = 0; i < NumDimensions(input); ++i) {
    if (i != axis) shape->data[next++] = input->dims->data[i];
  }
  // ResizeTensor takes ownership of `shape`.
  return context->ResizeTensor(context, output, shape);
}

TfLiteStatus ArgMaxPrepare(TfLiteContext* context, TfLiteNode* node) {
  TF_LITE_ENSURE_OK(context, CheckInputsPresent(context, node));
  TF_LITE_ENSURE_EQ(context, NumInputs(node), 2);
  TF_LITE_ENSURE_EQ(context, NumOutputs(node), 1);
  const TfLiteTensor* input;
  const TfLiteTensor* axis;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 0, &input));
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 1, &axis));
  TF_LITE_ENSURE_OK(context, GetOutputSafe(context, node, 0, &output));
  TF_LITE_ENSURE(context, axis->type == kTfLiteInt32 || axis->type == kTfLiteInt64);
  TF_LITE_ENSURE(context, output->type == kTfLiteInt32 || output->type == kTfLiteInt64);
  TF_LITE_ENSURE(context, input->type == kTfLiteFloat32 || input->type == kTfLiteInt32 ||
                              input->type == kTfLiteInt64 || IsQuantized8(input->type));
  TF_LITE_ENSURE(context, NumDimensions(input) >= 1);
  // A run-time axis leaves the output shape open until ArgMaxEval.
  if (!IsConstantTensor(axis)) {
    SetTensorToDynamic(output);
    return kTfLiteOk;
  }
  return ResizeArgMax(context, input, axis, output);
}

// Treats the input as [outer, axis_size, inner]. For each outer and inner position it scans along
// the axis and keeps the first index whose value is strictly greater. Ties therefore keep the
// earliest index, and a NaN at index 0 is never replaced. For input [2,3,4] on axis 1, element (o,
// a, i) sits at (o * 3 + a) * 4 + i, and its result goes to o * 4 + i. 8-bit inputs are compared
// as their stored integers.
template <typename T>
void ArgMax(const T* in, int64_t outer, int64_t axis_size, int64_t inner, TfLiteTensor* output) {
  for (int64_t o = 0; o < outer; ++o) {
    for (int64_t i = 0; i < inner; ++i) {
      int64_t best = 0;
      for (int64_t a = 1; a < axis_size; ++a) {
        if (in[(o * axis_size + a) * inner + i] > in[(o * axis_size + best) * inner + i]) best = a;
      }
      if (output->type == kTfLiteInt32) {
        output->data.i32[o * inner + i] = static_cast<int32_t>(best);
      } else {
        output->data.i64[o * inner + i] = best;
      }
    }
  }
}

TfLiteStatus ArgMaxEval(TfLiteContext* context, TfLiteNode* node) {
  const TfLiteTensor* input;
  const TfLiteTensor* axis_tensor;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 0, &input));
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 1, &axis_tensor));
  TF_LITE_ENSURE_OK(context, GetOutputSafe(context, node, 0, &output));
  if (IsDynamicTensor(output)) {
    TF_LITE_ENSURE_OK(context, ResizeArgMax(context, input, axis_tensor, output));
  }
  int axis;
  TF_LITE_ENSURE_OK(context, ArgMaxAxis(context, input, axis_tensor, &axis));
  const int64_t axis_size = SizeOfDimension(input, axis);
  // An empty axis has no index to report, so this succeeds only when the output is empty too.
  // Input [3,0] on axis 1, whose output is [3], therefore fails.
  if (axis_size == 0) return NumElements(output) == 0 ? kTfLiteOk : kTfLiteError;
  int64_t outer = 1;
  // outer and inner are the products of the dimensions before and after the axis.
  for (int i = 0; i < axis; ++i) outer *= input->dims->data[i];
  int64_t inner = 1;
  for (int i = axis + 1; i < NumDimensions(input); ++i) inner *= input->dims->data[i];
  switch (input->type) {
    case kTfLiteFloat32: ArgMax(input->data.f, outer, axis_size, inner, output); break;
    case kTfLiteInt32: ArgMax(input->data.i32, outer, axis_size, inner, output); break;
    case kTfLiteInt64: ArgMax(input->data.i64, outer, axis_size, inner, output); break;
    case kTfLiteUInt8: ArgMax(input->data.uint8, outer, axis_size, inner, output); break;
    case kTfLiteInt8: ArgMax(input->data.int8, outer, axis_size, inner, output); break;
    default: return kTfLiteError;
  }
  return kTfLiteOk;
}

}  // namespace
}  // namespace reduce

// MEAN and SUM share the templated Prepare and Eval, differing only in Kind. No init or free is
// given, because these kernels keep no per-node state.
TfLiteRegistration* Register_MEAN() {
  static TfLiteRegistration registration = {
      nullptr, nullptr, reduce::Prepare<reduce::Kind::kMean>, reduce::Eval<reduce::Kind::kMean>,
      nullptr, 0, nullptr, 0, nullptr, nullptr, 0};
  return &registration;
}

TfLiteRegistration* Register_SUM() {
  static TfLiteRegistration registration = {
      nullptr, nullptr, reduce::Prepare<reduce::Kind::kSum>, reduce::Eval<reduce::Kind::kSum>,
      nullptr, 0, nullptr, 0, nullptr, nullptr, 0};
  return &registration;
}

TfLiteRegistration* Register_ARG_MAX() {
  static TfLiteRegistration registration = {
      nullptr, nullptr, reduce::ArgMaxPrepare, reduce::ArgMaxEval, nullptr, 0, nullptr, 0,
      nullptr, nullptr, 0};
  return &registration;
}

}  // namespace builtin
}  // namespace ops
}  // namespace tflite
