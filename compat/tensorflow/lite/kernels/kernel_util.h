// Helpers kernels use to reach their node's tensors and shapes. The accessors check indices:
// a missing or omitted (-1) tensor gives null, never an out-of-range read.

#ifndef TENSORFLOW_LITE_KERNELS_KERNEL_UTIL_H_
#define TENSORFLOW_LITE_KERNELS_KERNEL_UTIL_H_

#include <array>
#include <cstdint>
#include <vector>

#include "tensorflow/lite/c/builtin_op_data.h"
#include "tensorflow/lite/c/common.h"

namespace tflite {

inline int NumInputs(const TfLiteNode* node) { return node->inputs->size; }
inline int NumOutputs(const TfLiteNode* node) { return node->outputs->size; }
inline int NumDimensions(const TfLiteTensor* t) { return t->dims->size; }
inline int SizeOfDimension(const TfLiteTensor* t, int dim) { return t->dims->data[dim]; }

// The node's `index`th input or output tensor; null when absent or omitted.
const TfLiteTensor* GetInput(const TfLiteContext* context, const TfLiteNode* node, int index);
TfLiteTensor* GetOutput(TfLiteContext* context, const TfLiteNode* node, int index);
const TfLiteTensor* GetOptionalInputTensor(const TfLiteContext* context, const TfLiteNode* node,
                                           int index);
// As above, reporting through the context and failing when the tensor is missing.
// Fails unless every input of the node is present: for operators without optional inputs, whose
// models may still name an omitted input (-1) in any position.
TfLiteStatus CheckInputsPresent(TfLiteContext* context, const TfLiteNode* node);

TfLiteStatus GetInputSafe(const TfLiteContext* context, const TfLiteNode* node, int index,
                          const TfLiteTensor** tensor);
TfLiteStatus GetOutputSafe(const TfLiteContext* context, const TfLiteNode* node, int index,
                           TfLiteTensor** tensor);

// The number of elements (1 for a scalar).
int64_t NumElements(const TfLiteIntArray* dims);
inline int64_t NumElements(const TfLiteTensor* t) { return NumElements(t->dims); }

inline bool IsConstantTensor(const TfLiteTensor* t) {
  return t->allocation_type == kTfLiteMmapRo;
}
inline bool IsDynamicTensor(const TfLiteTensor* t) {
  return t->allocation_type == kTfLiteDynamic;
}
// Makes an output's size known only while the node runs: its bytes come from the heap then.
void SetTensorToDynamic(TfLiteTensor* tensor);

bool HaveSameShapes(const TfLiteTensor* a, const TfLiteTensor* b);
// The broadcast shape of two tensors (numpy rules) into a new array, or an error when a
// dimension pair is neither equal nor 1.
TfLiteStatus CalculateShapeForBroadcast(TfLiteContext* context, const TfLiteTensor* a,
                                        const TfLiteTensor* b, TfLiteIntArray** output_shape);

// Applies a fused activation to one float value.
float ActivationFunction(TfLiteFusedActivation activation, float value);

// The broadcast shape of two dimension lists, or null when a pair is neither equal nor 1.
TfLiteIntArray* BroadcastDims(const TfLiteIntArray* a, const TfLiteIntArray* b);

// Calls visit(output_index, offsets) for every element of `out_dims` in order, where offsets[k]
// is the flat position in input k (shape in_dims[k]) under numpy broadcasting. Every input's
// shape must broadcast to `out_dims`.
template <size_t N, typename Visit>
void ForEachBroadcast(const TfLiteIntArray* out_dims,
                      const std::array<const TfLiteIntArray*, N>& in_dims, Visit visit) {
  const int rank = out_dims->size;
  std::vector<std::array<int64_t, N>> strides(rank);
  for (size_t k = 0; k < N; ++k) {
    int64_t stride = 1;
    for (int i = 0; i < rank; ++i) {
      const int axis = in_dims[k]->size - 1 - i;
      int64_t value = 0;
      if (axis >= 0) {
        const int dim = in_dims[k]->data[axis];
        value = dim == 1 ? 0 : stride;
        stride *= dim;
      }
      strides[rank - 1 - i][k] = value;
    }
  }
  const int64_t count = NumElements(out_dims);
  std::vector<int> position(rank, 0);
  std::array<int64_t, N> offsets{};
  for (int64_t i = 0; i < count; ++i) {
    visit(i, offsets);
    for (int axis = rank - 1; axis >= 0; --axis) {
      for (size_t k = 0; k < N; ++k) offsets[k] += strides[axis][k];
      if (++position[axis] < out_dims->data[axis]) break;
      for (size_t k = 0; k < N; ++k) offsets[k] -= strides[axis][k] * position[axis];
      position[axis] = 0;
    }
  }
}

// True for the 8-bit quantized types.
inline bool IsQuantized8(TfLiteType type) { return type == kTfLiteUInt8 || type == kTfLiteInt8; }

// The tensor's affine quantization, or null when it has none.
const TfLiteAffineQuantization* GetAffineQuantization(const TfLiteTensor* tensor);

// Checks that an 8-bit tensor has one positive scale and a zero point inside its type's range.
TfLiteStatus CheckPerTensorQuantization(TfLiteContext* context, const TfLiteTensor* tensor);

// The per-channel scales of a tensor quantized along `dimension` (or one scale repeated), and
// its zero points, one per channel; fails when the counts do not match the channel count.
TfLiteStatus GetChannelQuantization(TfLiteContext* context, const TfLiteTensor* tensor,
                                    int dimension, std::vector<float>* scales,
                                    std::vector<int32_t>* zero_points);

// Lowest and highest values of an 8-bit type.
int32_t QuantizedMin(TfLiteType type);
int32_t QuantizedMax(TfLiteType type);

// Element `i` of a float32 or per-tensor 8-bit tensor as a float.
void DequantizeToFloat(const TfLiteTensor* tensor, float* out);
// Writes `values` into a float32 or per-tensor 8-bit tensor, rounding and saturating.
void QuantizeFromFloat(const float* values, TfLiteTensor* tensor);

// Splits a positive real multiplier into a Q31 fixed-point value and a power-of-two shift
// (multiplier = quantized * 2^(shift - 31)). A zero multiplier gives zero.
void QuantizeMultiplier(double multiplier, int32_t* quantized, int* shift);
// x * multiplier with round-to-nearest, in integer arithmetic.
int32_t MultiplyByQuantizedMultiplier(int32_t x, int32_t quantized, int shift);

// Fails on fused activations a kernel of `type` cannot apply: integer kernels clamp only
// (NONE, RELU, RELU6, RELU_N1_TO_1).
TfLiteStatus CheckActivation(TfLiteContext* context, TfLiteFusedActivation activation,
                             TfLiteType type);
// The clamp range of a clamping activation in the output's integer domain.
void ActivationRange(TfLiteFusedActivation activation, float scale, int32_t zero_point,
                     int32_t type_min, int32_t type_max, int32_t* low, int32_t* high);

// Half-precision bits to float.
float HalfToFloat(uint16_t bits);

// Resizes the output to `shape` now (taking it), or fails.
inline TfLiteStatus ResizeOutput(TfLiteContext* context, TfLiteTensor* output,
                                 TfLiteIntArray* shape) {
  if (shape == nullptr) return kTfLiteError;
  return context->ResizeTensor(context, output, shape);
}

// Reads element `i` of a 1-D int32 or int64 tensor.
int64_t GetIndexValue(const TfLiteTensor* tensor, int64_t i);

}  // namespace tflite

#endif  // TENSORFLOW_LITE_KERNELS_KERNEL_UTIL_H_
