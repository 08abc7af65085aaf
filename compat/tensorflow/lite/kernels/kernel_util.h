// Helpers kernels use to reach their node's tensors and shapes. The accessors check indices:
// a missing or omitted (-1) tensor gives null, never an out-of-range read.

#ifndef TENSORFLOW_LITE_KERNELS_KERNEL_UTIL_H_
#define TENSORFLOW_LITE_KERNELS_KERNEL_UTIL_H_

#include <cstdint>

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

}  // namespace tflite

#endif  // TENSORFLOW_LITE_KERNELS_KERNEL_UTIL_H_
