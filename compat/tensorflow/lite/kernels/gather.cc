// GATHER: output = params taken at `positions` along `axis`; output shape is params' dimensions
// before the axis, then the positions' dimensions, then params' dimensions after the axis.
// Elements of any fixed size are copied as bytes; positions are int32 or int64 and are checked
// against the axis before anything is copied.

#include <cstring>
#include <vector>

#include "tensorflow/lite/c/builtin_op_data.h"
#include "tensorflow/lite/c/common.h"
#include "tensorflow/lite/kernels/builtin_op_kernels.h"
#include "tensorflow/lite/kernels/kernel_util.h"

namespace tflite {
namespace ops {
namespace builtin {
namespace gather {
namespace {

// Adds the input's rank to a negative axis, so axis -1 on a rank-3 input becomes 2. The result is
// not range-checked here; Prepare rejects anything outside [0, rank), and Eval relies on that
// check having passed.
int NormalizedAxis(const TfLiteGatherParams* params, const TfLiteTensor* input) {
  return params->axis < 0 ? params->axis + NumDimensions(input) : params->axis;
}

// Checks the node's arity and types and then sizes the output. For example, input [2, 5, 3] with
// axis 1 and positions of shape [4] gives output [2, 4, 3]. Positions of shape [2, 2] give [2, 2,
// 2, 3].
TfLiteStatus Prepare(TfLiteContext* context, TfLiteNode* node) {
  TF_LITE_ENSURE_OK(context, CheckInputsPresent(context, node));
  const auto* params = static_cast<const TfLiteGatherParams*>(node->builtin_data);
  TF_LITE_ENSURE(context, params != nullptr);
  TF_LITE_ENSURE_EQ(context, NumInputs(node), 2);
  TF_LITE_ENSURE_EQ(context, NumOutputs(node), 1);
  const TfLiteTensor* input;
  const TfLiteTensor* positions;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 0, &input));
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 1, &positions));
  TF_LITE_ENSURE_OK(context, GetOutputSafe(context, node, 0, &output));
  TF_LITE_ENSURE(context, positions->type == kTfLiteInt32 || positions->type == kTfLiteInt64);
  TF_LITE_ENSURE_TYPES_EQ(context, output->type, input->type);
  // Gather copies whole elements as byte blocks of this size, so an element type without a fixed
  // positive size cannot be handled.
  TF_LITE_ENSURE(context, TfLiteTypeGetSize(input->type) > 0);
  TF_LITE_ENSURE_EQ(context, params->batch_dims, 0);
  const int axis = NormalizedAxis(params, input);
  TF_LITE_ENSURE(context, axis >= 0 && axis < NumDimensions(input));
  // The output rank is input rank - 1 + positions rank. A scalar positions tensor (rank 0)
  // therefore removes the axis: [2, 5, 3] with axis 1 becomes [2, 3].
  TfLiteIntArray* output_shape =
      TfLiteIntArrayCreate(NumDimensions(input) - 1 + NumDimensions(positions));
  if (output_shape == nullptr) return kTfLiteError;
  int next = 0;
  for (int i = 0; i < axis; ++i) output_shape->data[next++] = input->dims->data[i];
  for (int i = 0; i < NumDimensions(positions); ++i) {
    output_shape->data[next++] = positions->dims->data[i];
  }
  for (int i = axis + 1; i < NumDimensions(input); ++i) {
    output_shape->data[next++] = input->dims->data[i];
  }
  // output_shape is passed to ResizeTensor and is not freed here.
  return context->ResizeTensor(context, output, output_shape);
}

// Views the input as [outer, axis_size, inner] and, for each outer slice, copies one inner block
// per position. Every position is checked before the first copy, so a bad position fails with no
// output written. For example, a float input [2, 5, 3] with axis 1 gives outer 2, inner 3 and a
// block of 12 bytes. Position 4 in outer slice 1 is read from byte (1 * 5 + 4) * 12 = 108.
template <typename Index>
TfLiteStatus Gather(TfLiteContext* context, const TfLiteTensor* input, const Index* positions,
                    int64_t position_count, int axis, TfLiteTensor* output) {
  const int64_t axis_size = input->dims->data[axis];
  for (int64_t i = 0; i < position_count; ++i) {
    // Both negative positions and positions at or past the axis size are rejected, for int32 and
    // int64 alike.
    if (positions[i] < 0 || positions[i] >= axis_size) {
      TF_LITE_KERNEL_LOG(context, "Gather position %lld is outside [0, %lld).",
                         static_cast<long long>(positions[i]), static_cast<long long>(axis_size));
      return kTfLiteError;
    }
  }
  int64_t outer = 1;
  for (int i = 0; i < axis; ++i) outer *= input->dims->data[i];
  int64_t inner = 1;
  for (int i = axis + 1; i < NumDimensions(input); ++i) inner *= input->dims->data[i];
  const size_t block = static_cast<size_t>(inner) * TfLiteTypeGetSize(input->type);
  const char* from = input->data.raw_const;
  char* to = output->data.raw;
  for (int64_t o = 0; o < outer; ++o) {
    for (int64_t i = 0; i < position_count; ++i) {
      // The output is filled strictly in order (outer, then position, then the inner block), which
      // is the layout of the output shape built in Prepare.
      std::memcpy(to, from + (o * axis_size + positions[i]) * block, block);
      to += block;
    }
  }
  return kTfLiteOk;
}

TfLiteStatus Eval(TfLiteContext* context, TfLiteNode* node) {
  const auto* params = static_cast<const TfLiteGatherParams*>(node->builtin_data);
  const TfLiteTensor* input;
  const TfLiteTensor* positions;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 0, &input));
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 1, &positions));
  TF_LITE_ENSURE_OK(context, GetOutputSafe(context, node, 0, &output));
  const int axis = NormalizedAxis(params, input);
  // Any zero dimension in positions makes the count 0, and Gather then copies nothing and
  // succeeds.
  const int64_t count = NumElements(positions);
  // Positions need not be 8-byte aligned in the model: copy int64 ones out first.
  if (positions->type == kTfLiteInt64) {
    std::vector<int64_t> values(static_cast<size_t>(count));
    // The copy is skipped for zero positions, so an empty vector's data pointer never reaches
    // memcpy.
    if (count > 0) std::memcpy(values.data(), positions->data.raw_const, count * sizeof(int64_t));
    return Gather(context, input, values.data(), count, axis, output);
  }
  // int32 positions are read in place from the tensor's buffer.
  return Gather(context, input, positions->data.i32, count, axis, output);
}

}  // namespace
}  // namespace gather

// Only the prepare and invoke entries are set; the kernel keeps no per-node state, so it needs no
// init or free. The registration is static, so every call returns the same object.
TfLiteRegistration* Register_GATHER() {
  static TfLiteRegistration registration = {
      nullptr, nullptr, gather::Prepare, gather::Eval, nullptr, 0, nullptr, 0, nullptr, nullptr, 0};
  return &registration;
}

}  // namespace builtin
}  // namespace ops
}  // namespace tflite
