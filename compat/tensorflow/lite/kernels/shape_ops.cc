// Operators that move elements without computing on them, for any element type of fixed size:
// SQUEEZE, EXPAND_DIMS, SHAPE, FILL, PACK, UNPACK, CONCATENATION, SPLIT, SLICE, STRIDED_SLICE,
// TRANSPOSE, TILE and REVERSE_V2. Inputs that decide the output shape (axes, begins, sizes,
// permutations, multiples) are read while preparing when they are constant, otherwise while the
// node runs; in both cases every value is checked against the input's shape before a byte moves.

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "tensorflow/lite/c/builtin_op_data.h"
#include "tensorflow/lite/c/common.h"
#include "tensorflow/lite/kernels/builtin_op_kernels.h"
#include "tensorflow/lite/kernels/kernel_util.h"

namespace tflite {
namespace ops {
namespace builtin {
namespace shape_ops {
namespace {

// Index values are clamped to this magnitude before any arithmetic on them.
constexpr int64_t kIndexLimit = int64_t{1} << 40;

// Converts int64 dimensions into a TfLiteIntArray owned by the caller. Returns null when
// allocation fails or when any dimension is negative or above INT32_MAX, freeing the partly filled
// array first.
TfLiteIntArray* MakeDims(const std::vector<int64_t>& dims) {
  TfLiteIntArray* shape = TfLiteIntArrayCreate(static_cast<int>(dims.size()));
  if (shape == nullptr) return nullptr;
  for (size_t i = 0; i < dims.size(); ++i) {
    if (dims[i] < 0 || dims[i] > INT32_MAX) {
      TfLiteIntArrayFree(shape);
      return nullptr;
    }
    shape->data[i] = static_cast<int>(dims[i]);
  }
  return shape;
}

// Computes row-major strides counted in elements: dims [2,3,4] give [12,4,1]. A rank-0 tensor
// gives an empty vector. The loop starts at the next-to-last dimension because the last stride is
// always 1.
std::vector<int64_t> Strides(const TfLiteIntArray* dims) {
  std::vector<int64_t> strides(dims->size, 1);
  for (int i = dims->size - 2; i >= 0; --i) strides[i] = strides[i + 1] * dims->data[i + 1];
  return strides;
}

// Returns the product of dims[from, to), where an empty range gives 1: dims [2,3,4] give 2 over
// [0,1) and 1 over [3,3).
int64_t Product(const TfLiteIntArray* dims, int from, int to) {
  int64_t product = 1;
  for (int i = from; i < to; ++i) product *= dims->data[i];
  return product;
}

// Copies the elements at base + start + sum(k[i] * strides[i]) for every k inside `dims`, in
// order, to `out`. Offsets count elements of `size` bytes.
void StridedCopy(const char* base, int64_t start, const std::vector<int64_t>& dims,
                 const std::vector<int64_t>& strides, size_t size, char* out) {
  // count is the number of elements to copy. When any dimension is 0, the function returns before
  // touching either buffer.
  int64_t count = 1;
  for (int64_t dim : dims) count *= dim;
  if (count == 0) return;
  const int rank = static_cast<int>(dims.size());
  std::vector<int64_t> position(rank, 0);
  int64_t offset = start;
  for (int64_t i = 0; i < count; ++i) {
    std::memcpy(out + i * size, base + offset * static_cast<int64_t>(size), size);
    // An odometer step. The last axis advances by its stride; when it wraps, its stride times the
    // count walked is taken back and the carry moves to the axis before. With dims [2,3], strides
    // [4,1] and start 0, the offsets read are 0, 1, 2, 4, 5, 6. Negative strides walk backwards
    // the same way.
    for (int axis = rank - 1; axis >= 0; --axis) {
      offset += strides[axis];
      if (++position[axis] < dims[axis]) break;
      offset -= strides[axis] * position[axis];
      position[axis] = 0;
    }
  }
}

// Index inputs must be int32 or int64, and either a scalar or a vector.
TfLiteStatus CheckIndexTensor(TfLiteContext* context, const TfLiteTensor* tensor) {
  TF_LITE_ENSURE(context, tensor->type == kTfLiteInt32 || tensor->type == kTfLiteInt64);
  TF_LITE_ENSURE(context, NumDimensions(tensor) <= 1);
  return kTfLiteOk;
}

// The pattern of operators whose shape depends on input values: `resize` runs now when all of
// `shape_inputs` are constant; otherwise every output becomes dynamic and `resize` runs in Eval.
template <typename Resize>
TfLiteStatus ResizeOrDefer(TfLiteContext* context, TfLiteNode* node,
                           std::initializer_list<const TfLiteTensor*> shape_inputs,
                           Resize resize) {
  bool constant = true;
  // Every listed tensor must be constant for the shape to be fixed at prepare time, and an empty
  // list counts as constant. The resize runs before returning or not at all, so callers may pass
  // lambdas that capture locals by reference.
  for (const TfLiteTensor* t : shape_inputs) constant = constant && IsConstantTensor(t);
  if (constant) return resize();
  // Every output is marked, not just the first, because SPLIT has several outputs and
  // ResizeIfDynamic looks only at output 0.
  for (int i = 0; i < NumOutputs(node); ++i) {
    TfLiteTensor* output;
    TF_LITE_ENSURE_OK(context, GetOutputSafe(context, node, i, &output));
    SetTensorToDynamic(output);
  }
  return kTfLiteOk;
}

// Runs `resize` when output 0 is dynamic. Checking only output 0 covers multi-output nodes,
// because ResizeOrDefer marks all outputs together.
TfLiteStatus ResizeIfDynamic(TfLiteContext* context, TfLiteNode* node,
                             const std::function<TfLiteStatus()>& resize) {
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetOutputSafe(context, node, 0, &output));
  return IsDynamicTensor(output) ? resize() : kTfLiteOk;
}

// Input 0 and output 0 of a node with `inputs` inputs and one output of the same fixed-size type.
TfLiteStatus GetUnary(TfLiteContext* context, TfLiteNode* node, int inputs,
                      const TfLiteTensor** input, TfLiteTensor** output) {
  TF_LITE_ENSURE_EQ(context, NumInputs(node), inputs);
  TF_LITE_ENSURE_EQ(context, NumOutputs(node), 1);
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 0, input));
  TF_LITE_ENSURE_OK(context, GetOutputSafe(context, node, 0, output));
  TF_LITE_ENSURE_TYPES_EQ(context, (*output)->type, (*input)->type);
  // These kernels move raw bytes, so types without a fixed element size are refused.
  TF_LITE_ENSURE(context, TfLiteTypeGetSize((*input)->type) > 0);
  return kTfLiteOk;
}

// Prepares an operator whose output shape is decided by the index tensor at input 1 of its two
// inputs: both inputs are checked, and `resize` runs now or at every invoke as ResizeOrDefer says.
template <typename Resize>
TfLiteStatus PrepareShapedByIndexInput(TfLiteContext* context, TfLiteNode* node, Resize resize) {
  TF_LITE_ENSURE_OK(context, CheckInputsPresent(context, node));
  const TfLiteTensor* input;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetUnary(context, node, 2, &input, &output));
  const TfLiteTensor* index = GetInput(context, node, 1);
  TF_LITE_ENSURE_OK(context, CheckIndexTensor(context, index));
  return ResizeOrDefer(context, node, {index}, resize);
}

// Copies byte for byte for operators that change only the shape. Differing sizes fail, and a
// shared buffer or zero bytes skips the copy.
TfLiteStatus CopyAll(const TfLiteTensor* input, TfLiteTensor* output) {
  if (output->bytes != input->bytes) return kTfLiteError;
  if (input->bytes > 0 && output->data.raw != input->data.raw) {
    std::memcpy(output->data.raw, input->data.raw_const, input->bytes);
  }
  return kTfLiteOk;
}

// SQUEEZE.
TfLiteStatus SqueezePrepare(TfLiteContext* context, TfLiteNode* node) {
  TF_LITE_ENSURE_OK(context, CheckInputsPresent(context, node));
  const auto* params = static_cast<const TfLiteSqueezeParams*>(node->builtin_data);
  TF_LITE_ENSURE(context, params != nullptr);
  const TfLiteTensor* input;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetUnary(context, node, 1, &input, &output));
  const int rank = NumDimensions(input);
  // Without listed axes, every dimension of size 1 is squeezed, so [1,3,1] becomes [3]. With a
  // list, only the listed axes go, and each must have size 1: squeeze_dims {-1} on [1,3,1] gives
  // [1,3]. An axis listed twice just sets the same flag again.
  std::vector<bool> squeezed(rank, params->num_squeeze_dims == 0);
  if (params->num_squeeze_dims == 0) {
    for (int i = 0; i < rank; ++i) squeezed[i] = input->dims->data[i] == 1;
  }
  for (int i = 0; i < params->num_squeeze_dims; ++i) {
    int axis = params->squeeze_dims[i];
    TF_LITE_ENSURE(context, axis >= -rank && axis < rank);
    if (axis < 0) axis += rank;
    TF_LITE_ENSURE_EQ(context, input->dims->data[axis], 1);
    squeezed[axis] = true;
  }
  std::vector<int64_t> dims;
  for (int i = 0; i < rank; ++i) {
    if (!squeezed[i]) dims.push_back(input->dims->data[i]);
  }
  return ResizeOutput(context, output, MakeDims(dims));
}

// SQUEEZE's output holds the same bytes as its input, under a shape fixed in Prepare, so Eval only
// copies.
TfLiteStatus CopyEval(TfLiteContext* context, TfLiteNode* node) {
  const TfLiteTensor* input;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 0, &input));
  TF_LITE_ENSURE_OK(context, GetOutputSafe(context, node, 0, &output));
  return CopyAll(input, output);
}

// EXPAND_DIMS.
TfLiteStatus ExpandDimsResize(TfLiteContext* context, const TfLiteTensor* input,
                              const TfLiteTensor* axis_tensor, TfLiteTensor* output) {
  TF_LITE_ENSURE_EQ(context, NumElements(axis_tensor), 1);
  const int rank = NumDimensions(input);
  int64_t axis = GetIndexValue(axis_tensor, 0);
  // The valid range is one wider than for other axes, because the new dimension may go after the
  // last one. On rank 2, -3 to 2 pass, and -1 becomes 2, turning [2,3] into [2,3,1].
  if (axis < -rank - 1 || axis > rank) {
    TF_LITE_KERNEL_LOG(context, "EXPAND_DIMS axis %lld is outside [%d, %d].",
                       static_cast<long long>(axis), -rank - 1, rank);
    return kTfLiteError;
  }
  if (axis < 0) axis += rank + 1;
  std::vector<int64_t> dims(input->dims->data, input->dims->data + rank);
  dims.insert(dims.begin() + axis, 1);
  return ResizeOutput(context, output, MakeDims(dims));
}

TfLiteStatus ExpandDimsPrepare(TfLiteContext* context, TfLiteNode* node) {
  // The lambda captures by reference; ResizeOrDefer either calls it before returning or not at
  // all.
  return PrepareShapedByIndexInput(context, node, [&] {
    return ExpandDimsResize(context, GetInput(context, node, 0), GetInput(context, node, 1),
                            GetOutput(context, node, 0));
  });
}

TfLiteStatus ExpandDimsEval(TfLiteContext* context, TfLiteNode* node) {
  const TfLiteTensor* input = GetInput(context, node, 0);
  const TfLiteTensor* axis = GetInput(context, node, 1);
  TfLiteTensor* output = GetOutput(context, node, 0);
  // With a run-time axis, the output is resized before the copy on every invoke.
  TF_LITE_ENSURE_OK(context, ResizeIfDynamic(context, node, [&] {
                      return ExpandDimsResize(context, input, axis, output);
                    }));
  return CopyAll(input, output);
}

// SHAPE.
TfLiteStatus ShapePrepare(TfLiteContext* context, TfLiteNode* node) {
  TF_LITE_ENSURE_OK(context, CheckInputsPresent(context, node));
  TF_LITE_ENSURE_EQ(context, NumInputs(node), 1);
  TF_LITE_ENSURE_EQ(context, NumOutputs(node), 1);
  const TfLiteTensor* input;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 0, &input));
  TF_LITE_ENSURE_OK(context, GetOutputSafe(context, node, 0, &output));
  TF_LITE_ENSURE(context, output->type == kTfLiteInt32 || output->type == kTfLiteInt64);
  // The output is a vector with one entry per input dimension; a rank-0 input gives an empty
  // vector.
  return ResizeOutput(context, output, MakeDims({NumDimensions(input)}));
}

TfLiteStatus ShapeEval(TfLiteContext* context, TfLiteNode* node) {
  const TfLiteTensor* input = GetInput(context, node, 0);
  TfLiteTensor* output = GetOutput(context, node, 0);
  // Dimensions are written in the output's index type, which Prepare limited to int32 or int64.
  for (int i = 0; i < NumDimensions(input); ++i) {
    if (output->type == kTfLiteInt32) {
      output->data.i32[i] = input->dims->data[i];
    } else {
      output->data.i64[i] = input->dims->data[i];
    }
  }
  return kTfLiteOk;
}

// FILL: input 0 the dimensions, input 1 the scalar value.
TfLiteStatus FillResize(TfLiteContext* context, const TfLiteTensor* dims_tensor,
                        TfLiteTensor* output) {
  // Reads each requested dimension and keeps the running element count within INT32_MAX, testing
  // by division before multiplying. [65536, 65536] fails at the second entry, because 65536 >
  // INT32_MAX / 65536 = 32767. A zero dimension skips the test and leaves the count at 0. A scalar
  // dimension tensor counts as one entry and gives a one-dimensional output.
  std::vector<int64_t> dims(NumElements(dims_tensor));
  int64_t total = 1;
  for (size_t i = 0; i < dims.size(); ++i) {
    dims[i] = GetIndexValue(dims_tensor, static_cast<int64_t>(i));
    if (dims[i] < 0 || dims[i] > INT32_MAX || (dims[i] > 0 && total > INT32_MAX / dims[i])) {
      TF_LITE_KERNEL_LOG(context, "FILL dimension %lld is invalid.",
                         static_cast<long long>(dims[i]));
      return kTfLiteError;
    }
    total *= dims[i];
  }
  return ResizeOutput(context, output, MakeDims(dims));
}

TfLiteStatus FillPrepare(TfLiteContext* context, TfLiteNode* node) {
  TF_LITE_ENSURE_OK(context, CheckInputsPresent(context, node));
  TF_LITE_ENSURE_EQ(context, NumInputs(node), 2);
  TF_LITE_ENSURE_EQ(context, NumOutputs(node), 1);
  const TfLiteTensor* dims;
  const TfLiteTensor* value;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 0, &dims));
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 1, &value));
  TF_LITE_ENSURE_OK(context, GetOutputSafe(context, node, 0, &output));
  TF_LITE_ENSURE_OK(context, CheckIndexTensor(context, dims));
  // The fill value must be a single element, and the output must have its type.
  TF_LITE_ENSURE_EQ(context, NumElements(value), 1);
  TF_LITE_ENSURE_TYPES_EQ(context, output->type, value->type);
  TF_LITE_ENSURE(context, TfLiteTypeGetSize(value->type) > 0);
  return ResizeOrDefer(context, node, {dims}, [&] { return FillResize(context, dims, output); });
}

TfLiteStatus FillEval(TfLiteContext* context, TfLiteNode* node) {
  const TfLiteTensor* dims = GetInput(context, node, 0);
  const TfLiteTensor* value = GetInput(context, node, 1);
  TfLiteTensor* output = GetOutput(context, node, 0);
  TF_LITE_ENSURE_OK(context, ResizeIfDynamic(context, node,
                                             [&] { return FillResize(context, dims, output); }));
  const size_t size = TfLiteTypeGetSize(value->type);
  const int64_t count = NumElements(output);
  // Each output element receives a copy of the value's bytes; an empty output copies nothing.
  for (int64_t i = 0; i < count; ++i) {
    std::memcpy(output->data.raw + i * size, value->data.raw_const, size);
  }
  return kTfLiteOk;
}

// PACK: N inputs of one shape stacked along a new axis.
TfLiteStatus PackPrepare(TfLiteContext* context, TfLiteNode* node) {
  TF_LITE_ENSURE_OK(context, CheckInputsPresent(context, node));
  const auto* params = static_cast<const TfLitePackParams*>(node->builtin_data);
  TF_LITE_ENSURE(context, params != nullptr);
  TF_LITE_ENSURE(context, NumInputs(node) >= 1);
  TF_LITE_ENSURE_EQ(context, NumOutputs(node), 1);
  // A values_count of 0 is accepted as unset; otherwise it must match the number of inputs.
  TF_LITE_ENSURE(context, params->values_count == 0 || params->values_count == NumInputs(node));
  const TfLiteTensor* first;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 0, &first));
  TF_LITE_ENSURE_OK(context, GetOutputSafe(context, node, 0, &output));
  TF_LITE_ENSURE_TYPES_EQ(context, output->type, first->type);
  TF_LITE_ENSURE(context, TfLiteTypeGetSize(first->type) > 0);
  for (int i = 1; i < NumInputs(node); ++i) {
    const TfLiteTensor* input;
    TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, i, &input));
    TF_LITE_ENSURE_TYPES_EQ(context, input->type, first->type);
    TF_LITE_ENSURE(context, HaveSameShapes(input, first));
  }
  const int rank = NumDimensions(first);
  int axis = params->axis;
  // The new axis may go after the last existing one: three inputs of [2,4] packed on axis 1 or -2
  // give [2,3,4].
  TF_LITE_ENSURE(context, axis >= -rank - 1 && axis <= rank);
  if (axis < 0) axis += rank + 1;
  std::vector<int64_t> dims(first->dims->data, first->dims->data + rank);
  dims.insert(dims.begin() + axis, NumInputs(node));
  return ResizeOutput(context, output, MakeDims(dims));
}

// Normalises a negative axis against `rank`. PackEval passes the output rank, one more than the
// input rank that PackPrepare used, so both reach the same index. UnpackEval passes the input
// rank, as UnpackPrepare does.
int PackAxis(int axis, int rank) { return axis < 0 ? axis + rank : axis; }

TfLiteStatus PackEval(TfLiteContext* context, TfLiteNode* node) {
  const auto* params = static_cast<const TfLitePackParams*>(node->builtin_data);
  TfLiteTensor* output = GetOutput(context, node, 0);
  const int axis = PackAxis(params->axis, NumDimensions(output));
  // The output is viewed as [outer, n, block bytes], and input i's o-th block lands in slot o * n
  // + i. With three [2,4] float inputs on axis 1, outer is 2 and block is 16 bytes, so input 1's
  // second block goes to byte (1 * 3 + 1) * 16 = 64.
  const int64_t outer = Product(output->dims, 0, axis);
  const size_t block = Product(output->dims, axis + 1, NumDimensions(output)) *
                       TfLiteTypeGetSize(output->type);
  const int n = NumInputs(node);
  for (int i = 0; i < n; ++i) {
    const TfLiteTensor* input = GetInput(context, node, i);
    // Empty tensors have no data pointers.
    for (int64_t o = 0; block > 0 && o < outer; ++o) {
      std::memcpy(output->data.raw + (o * n + i) * block, input->data.raw_const + o * block,
                  block);
    }
  }
  return kTfLiteOk;
}

// UNPACK: one input split along an axis into that axis' length of outputs.
TfLiteStatus UnpackPrepare(TfLiteContext* context, TfLiteNode* node) {
  TF_LITE_ENSURE_OK(context, CheckInputsPresent(context, node));
  const auto* params = static_cast<const TfLiteUnpackParams*>(node->builtin_data);
  TF_LITE_ENSURE(context, params != nullptr);
  TF_LITE_ENSURE_EQ(context, NumInputs(node), 1);
  const TfLiteTensor* input;
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 0, &input));
  const int rank = NumDimensions(input);
  TF_LITE_ENSURE(context, rank >= 1);
  TF_LITE_ENSURE(context, params->axis >= -rank && params->axis < rank);
  const int axis = PackAxis(params->axis, rank);
  // Each slice along the axis becomes one output, so the output count must equal that dimension:
  // [2,3,4] on axis 1 needs three outputs of [2,4].
  TF_LITE_ENSURE_EQ(context, NumOutputs(node), input->dims->data[axis]);
  TF_LITE_ENSURE(context, TfLiteTypeGetSize(input->type) > 0);
  std::vector<int64_t> dims(input->dims->data, input->dims->data + rank);
  dims.erase(dims.begin() + axis);
  for (int i = 0; i < NumOutputs(node); ++i) {
    TfLiteTensor* output;
    TF_LITE_ENSURE_OK(context, GetOutputSafe(context, node, i, &output));
    TF_LITE_ENSURE_TYPES_EQ(context, output->type, input->type);
    TF_LITE_ENSURE_OK(context, ResizeOutput(context, output, MakeDims(dims)));
  }
  return kTfLiteOk;
}

TfLiteStatus UnpackEval(TfLiteContext* context, TfLiteNode* node) {
  const auto* params = static_cast<const TfLiteUnpackParams*>(node->builtin_data);
  const TfLiteTensor* input = GetInput(context, node, 0);
  const int axis = PackAxis(params->axis, NumDimensions(input));
  // Mirrors PackEval: block o * n + i of the input goes to block o of output i.
  const int64_t outer = Product(input->dims, 0, axis);
  const size_t block = Product(input->dims, axis + 1, NumDimensions(input)) *
                       TfLiteTypeGetSize(input->type);
  const int n = NumOutputs(node);
  for (int i = 0; i < n; ++i) {
    TfLiteTensor* output = GetOutput(context, node, i);
    // Empty tensors have no data pointers.
    for (int64_t o = 0; block > 0 && o < outer; ++o) {
      std::memcpy(output->data.raw + o * block, input->data.raw_const + (o * n + i) * block,
                  block);
    }
  }
  return kTfLiteOk;
}

// CONCATENATION. 8-bit inputs quantised differently from the output are rescaled.
TfLiteStatus ConcatenationPrepare(TfLiteContext* context, TfLiteNode* node) {
  TF_LITE_ENSURE_OK(context, CheckInputsPresent(context, node));
  const auto* params = static_cast<const TfLiteConcatenationParams*>(node->builtin_data);
  TF_LITE_ENSURE(context, params != nullptr);
  TF_LITE_ENSURE(context, NumInputs(node) >= 1);
  TF_LITE_ENSURE_EQ(context, NumOutputs(node), 1);
  const TfLiteTensor* first;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 0, &first));
  TF_LITE_ENSURE_OK(context, GetOutputSafe(context, node, 0, &output));
  TF_LITE_ENSURE_TYPES_EQ(context, output->type, first->type);
  TF_LITE_ENSURE(context, TfLiteTypeGetSize(first->type) > 0);
  // Only float32 may carry a fused activation; any other type must have none, since Eval applies
  // activations only to float outputs.
  if (first->type == kTfLiteFloat32) {
    TF_LITE_ENSURE_OK(context, CheckActivation(context, params->activation, kTfLiteFloat32));
  } else {
    TF_LITE_ENSURE_EQ(context, params->activation, kTfLiteActNone);
  }
  const int rank = NumDimensions(first);
  TF_LITE_ENSURE(context, params->axis >= -rank && params->axis < rank);
  const int axis = params->axis < 0 ? params->axis + rank : params->axis;
  if (IsQuantized8(first->type)) TF_LITE_ENSURE_OK(context, CheckPerTensorQuantization(context, output));
  std::vector<int64_t> dims(first->dims->data, first->dims->data + rank);
  // The axis dimension is rebuilt as the sum over all inputs, the first included, and every other
  // dimension must match the first input's: [2,3] and [2,5] on axis 1 give [2,8].
  dims[axis] = 0;
  for (int i = 0; i < NumInputs(node); ++i) {
    const TfLiteTensor* input;
    TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, i, &input));
    TF_LITE_ENSURE_TYPES_EQ(context, input->type, first->type);
    TF_LITE_ENSURE_EQ(context, NumDimensions(input), rank);
    for (int d = 0; d < rank; ++d) {
      if (d != axis) TF_LITE_ENSURE_EQ(context, input->dims->data[d], first->dims->data[d]);
    }
    dims[axis] += input->dims->data[axis];
    if (IsQuantized8(input->type)) {
      TF_LITE_ENSURE_OK(context, CheckPerTensorQuantization(context, input));
    }
  }
  return ResizeOutput(context, output, MakeDims(dims));
}

TfLiteStatus ConcatenationEval(TfLiteContext* context, TfLiteNode* node) {
  const auto* params = static_cast<const TfLiteConcatenationParams*>(node->builtin_data);
  TfLiteTensor* output = GetOutput(context, node, 0);
  const int rank = NumDimensions(output);
  const int axis = params->axis < 0 ? params->axis + rank : params->axis;
  // Each of the outer rows of the output holds out_block bytes. Input i fills block bytes of each
  // row, starting at the running column. For float [2,3] and [2,5] on axis 1, rows are 32 bytes:
  // the first input writes bytes 0 to 11 of each row and the second writes bytes 12 to 31.
  const int64_t outer = Product(output->dims, 0, axis);
  const size_t size = TfLiteTypeGetSize(output->type);
  const size_t out_block = Product(output->dims, axis, rank) * size;
  size_t column = 0;
  for (int i = 0; i < NumInputs(node); ++i) {
    const TfLiteTensor* input = GetInput(context, node, i);
    const size_t block = Product(input->dims, axis, rank) * size;
    // An 8-bit input whose scale or zero point differs from the output's, compared exactly, is
    // requantised before copying. Otherwise its bytes are copied as they are.
    const bool rescale = IsQuantized8(input->type) &&
                         (input->params.scale != output->params.scale ||
                          input->params.zero_point != output->params.zero_point);
    std::vector<float> values;
    std::vector<char> requantized;
    const char* from = input->data.raw_const;
    if (rescale && block > 0) {
      values.resize(NumElements(input));
      DequantizeToFloat(input, values.data());
      // Quantise through a scratch tensor that borrows the output's parameters.
      requantized.resize(values.size());
      // The scratch copy keeps the output's quantisation but points at a one-byte-per-element
      // buffer of the input's shape. QuantizeFromFloat therefore writes there instead of into the
      // output.
      TfLiteTensor scratch = *output;
      scratch.data.raw = requantized.data();
      scratch.dims = input->dims;
      QuantizeFromFloat(values.data(), &scratch);
      from = requantized.data();
    }
    // An empty input has no data pointer to copy from.
    for (int64_t o = 0; block > 0 && o < outer; ++o) {
      std::memcpy(output->data.raw + o * out_block + column, from + o * block, block);
    }
    column += block;
  }
  // The activation runs once over the whole output, after every input is in place.
  if (output->type == kTfLiteFloat32 && params->activation != kTfLiteActNone) {
    const int64_t count = NumElements(output);
    for (int64_t i = 0; i < count; ++i) {
      output->data.f[i] = ActivationFunction(params->activation, output->data.f[i]);
    }
  }
  return kTfLiteOk;
}

// SPLIT: input 0 the axis, input 1 the value, num_splits equal outputs.
TfLiteStatus SplitAxis(TfLiteContext* context, const TfLiteTensor* axis_tensor,
                       const TfLiteTensor* input, int* axis) {
  // The axis input must hold exactly one value, in [-rank, rank).
  TF_LITE_ENSURE_EQ(context, NumElements(axis_tensor), 1);
  const int rank = NumDimensions(input);
  const int64_t value = GetIndexValue(axis_tensor, 0);
  if (value < -rank || value >= rank) {
    TF_LITE_KERNEL_LOG(context, "SPLIT axis %lld is outside a tensor of rank %d.",
                       static_cast<long long>(value), rank);
    return kTfLiteError;
  }
  *axis = static_cast<int>(value < 0 ? value + rank : value);
  return kTfLiteOk;
}

TfLiteStatus SplitResize(TfLiteContext* context, TfLiteNode* node, const TfLiteTensor* axis_tensor,
                         const TfLiteTensor* input) {
  int axis;
  TF_LITE_ENSURE_OK(context, SplitAxis(context, axis_tensor, input, &axis));
  const int splits = NumOutputs(node);
  // The axis dimension must divide evenly. [6,4] on axis 0 into three outputs gives three [2,4],
  // while a dimension of 7 into 3 fails.
  if (input->dims->data[axis] % splits != 0) {
    TF_LITE_KERNEL_LOG(context, "SPLIT cannot cut %d into %d equal parts.",
                       input->dims->data[axis], splits);
    return kTfLiteError;
  }
  std::vector<int64_t> dims(input->dims->data, input->dims->data + NumDimensions(input));
  dims[axis] /= splits;
  for (int i = 0; i < splits; ++i) {
    TF_LITE_ENSURE_OK(context, ResizeOutput(context, GetOutput(context, node, i), MakeDims(dims)));
  }
  return kTfLiteOk;
}

TfLiteStatus SplitPrepare(TfLiteContext* context, TfLiteNode* node) {
  TF_LITE_ENSURE_OK(context, CheckInputsPresent(context, node));
  const auto* params = static_cast<const TfLiteSplitParams*>(node->builtin_data);
  TF_LITE_ENSURE(context, params != nullptr);
  TF_LITE_ENSURE_EQ(context, NumInputs(node), 2);
  TF_LITE_ENSURE(context, NumOutputs(node) >= 1);
  // A num_splits of 0 is accepted as unset; otherwise it must equal the number of outputs.
  TF_LITE_ENSURE(context, params->num_splits == 0 || params->num_splits == NumOutputs(node));
  const TfLiteTensor* axis;
  const TfLiteTensor* input;
  // SPLIT takes the axis as input 0 and the data as input 1, the reverse of EXPAND_DIMS.
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 0, &axis));
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 1, &input));
  TF_LITE_ENSURE_OK(context, CheckIndexTensor(context, axis));
  TF_LITE_ENSURE(context, TfLiteTypeGetSize(input->type) > 0);
  TF_LITE_ENSURE(context, NumDimensions(input) >= 1);
  for (int i = 0; i < NumOutputs(node); ++i) {
    TfLiteTensor* output;
    TF_LITE_ENSURE_OK(context, GetOutputSafe(context, node, i, &output));
    TF_LITE_ENSURE_TYPES_EQ(context, output->type, input->type);
  }
  return ResizeOrDefer(context, node, {axis},
                       [&] { return SplitResize(context, node, axis, input); });
}

TfLiteStatus SplitEval(TfLiteContext* context, TfLiteNode* node) {
  const TfLiteTensor* axis_tensor = GetInput(context, node, 0);
  const TfLiteTensor* input = GetInput(context, node, 1);
  TF_LITE_ENSURE_OK(context, ResizeIfDynamic(context, node, [&] {
                      return SplitResize(context, node, axis_tensor, input);
                    }));
  int axis;
  TF_LITE_ENSURE_OK(context, SplitAxis(context, axis_tensor, input, &axis));
  const int splits = NumOutputs(node);
  const int rank = NumDimensions(input);
  const int64_t outer = Product(input->dims, 0, axis);
  // Each row from the axis on holds in_block bytes, and output i takes the i-th of `splits` equal
  // parts of it. For float [6,4] split in 2 on axis 1, in_block is 16 bytes and output 1 takes
  // bytes 8 to 15 of each row.
  const size_t in_block = Product(input->dims, axis, rank) * TfLiteTypeGetSize(input->type);
  const size_t block = in_block / splits;
  for (int i = 0; i < splits; ++i) {
    TfLiteTensor* output = GetOutput(context, node, i);
    // Keeps the copy within an output whose size must match the split.
    TF_LITE_ENSURE_EQ(context, output->bytes, outer * block);
    for (int64_t o = 0; o < outer; ++o) {
      std::memcpy(output->data.raw + o * block, input->data.raw_const + o * in_block + i * block,
                  block);
    }
  }
  return kTfLiteOk;
}

// A box of the input: first element, per-dimension counts and strides in elements.
struct Box {
  // Offset of the first element to copy, in elements from the start of the input.
  int64_t start = 0;
  // Element count per dimension; their product is the number of elements copied.
  std::vector<int64_t> dims;
  // Element step per dimension, negative for reversed or backward-striding dimensions.
  std::vector<int64_t> strides;
  std::vector<int64_t> output_dims;  // may differ from dims by inserted or removed 1s
};

// SLICE: begin and size (-1: to the end) per dimension.
TfLiteStatus SliceBox(TfLiteContext* context, const TfLiteTensor* input, const TfLiteTensor* begin,
                      const TfLiteTensor* size, Box* box) {
  const int rank = NumDimensions(input);
  TF_LITE_ENSURE_EQ(context, NumElements(begin), rank);
  TF_LITE_ENSURE_EQ(context, NumElements(size), rank);
  const std::vector<int64_t> strides = Strides(input->dims);
  for (int d = 0; d < rank; ++d) {
    const int64_t dim = input->dims->data[d];
    const int64_t b = GetIndexValue(begin, d);
    int64_t s = GetIndexValue(size, d);
    // Begin must lie in [0, dim], with dim itself allowed for an empty slice. A size of -1 takes
    // the rest, so begin 2 on a dimension of 5 gives size 3. Any other size must be non-negative
    // and must end within the dimension.
    const bool begin_inside = b >= 0 && b <= dim;
    if (begin_inside && s == -1) s = dim - b;
    if (!begin_inside || s < 0 || s > dim - b) {
      TF_LITE_KERNEL_LOG(context, "SLICE of [%lld, +%lld) is outside dimension %d of size %lld.",
                         static_cast<long long>(b), static_cast<long long>(s), d,
                         static_cast<long long>(dim));
      return kTfLiteError;
    }
    // The box starts at the begin coordinates and keeps the input's strides, so StridedCopy reads
    // the sub-block row by row.
    box->start += b * strides[d];
    box->dims.push_back(s);
    box->strides.push_back(strides[d]);
  }
  box->output_dims = box->dims;
  return kTfLiteOk;
}

TfLiteStatus SliceResize(TfLiteContext* context, TfLiteNode* node) {
  Box box;
  TF_LITE_ENSURE_OK(context, SliceBox(context, GetInput(context, node, 0),
                                      GetInput(context, node, 1), GetInput(context, node, 2),
                                      &box));
  return ResizeOutput(context, GetOutput(context, node, 0), MakeDims(box.output_dims));
}

TfLiteStatus SlicePrepare(TfLiteContext* context, TfLiteNode* node) {
  TF_LITE_ENSURE_OK(context, CheckInputsPresent(context, node));
  const TfLiteTensor* input;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetUnary(context, node, 3, &input, &output));
  const TfLiteTensor* begin = GetInput(context, node, 1);
  const TfLiteTensor* size = GetInput(context, node, 2);
  // Begin and size must be present before they are inspected.
  TF_LITE_ENSURE(context, begin != nullptr && size != nullptr);
  TF_LITE_ENSURE_OK(context, CheckIndexTensor(context, begin));
  TF_LITE_ENSURE_OK(context, CheckIndexTensor(context, size));
  return ResizeOrDefer(context, node, {begin, size}, [&] { return SliceResize(context, node); });
}

TfLiteStatus BoxEval(TfLiteContext* context, TfLiteNode* node, const Box& box) {
  const TfLiteTensor* input = GetInput(context, node, 0);
  TfLiteTensor* output = GetOutput(context, node, 0);
  int64_t count = 1;
  for (int64_t dim : box.dims) count *= dim;
  // The output, sized in Prepare or by the dynamic resize, must hold exactly the box's elements
  // before anything is copied.
  TF_LITE_ENSURE_EQ(context, NumElements(output), count);
  StridedCopy(input->data.raw_const, box.start, box.dims, box.strides,
              TfLiteTypeGetSize(input->type), output->data.raw);
  return kTfLiteOk;
}

// A constant slice was already sized in Prepare; the box is still recomputed here to get its start
// and strides.
TfLiteStatus SliceEval(TfLiteContext* context, TfLiteNode* node) {
  TF_LITE_ENSURE_OK(context,
                    ResizeIfDynamic(context, node, [&] { return SliceResize(context, node); }));
  Box box;
  TF_LITE_ENSURE_OK(context, SliceBox(context, GetInput(context, node, 0),
                                      GetInput(context, node, 1), GetInput(context, node, 2),
                                      &box));
  return BoxEval(context, node, box);
}

// STRIDED_SLICE with begin, end and ellipsis masks, new axes, shrunk axes, negative strides and
// the `offset` form (end counted from begin).
TfLiteStatus StridedSliceBox(TfLiteContext* context, TfLiteNode* node, Box* box) {
  const auto* params = static_cast<const TfLiteStridedSliceParams*>(node->builtin_data);
  const TfLiteTensor* input = GetInput(context, node, 0);
  const TfLiteTensor* begin = GetInput(context, node, 1);
  const TfLiteTensor* end = GetInput(context, node, 2);
  const TfLiteTensor* strides = GetInput(context, node, 3);
  const int rank = NumDimensions(input);
  const int64_t n = NumElements(begin);
  // The masks are bits of an int, so at most 32 specification entries are read.
  TF_LITE_ENSURE(context, n <= 32);
  TF_LITE_ENSURE_EQ(context, NumElements(end), n);
  TF_LITE_ENSURE_EQ(context, NumElements(strides), n);
  auto bit = [](int mask, int64_t i) { return ((mask >> i) & 1) != 0; };

  // The per-dimension slice after the ellipsis is expanded. The defaults (both ends masked, stride
  // 1) take a whole dimension, which is what dimensions named by no entry get.
  struct Dense {
    int64_t begin = 0, end = 0, stride = 1;
    bool begin_masked = true, end_masked = true, shrink = false;
  };
  std::vector<Dense> dense(rank);
  std::vector<int> layout;  // output dimensions: a dense index, or -1 for a new axis
  int full = 0;
  bool ellipsis_seen = false;
  for (int64_t i = 0; i < n; ++i) {
    // The ellipsis stands for as many input dimensions as the entries after it leave over, and
    // entries that add a new axis consume none. On rank 4 with entries [ellipsis, 0], next is 3,
    // so the ellipsis covers dimensions 0 to 2. A second ellipsis fails, and an entry with both
    // bits set counts as an ellipsis.
    if (bit(params->ellipsis_mask, i)) {
      TF_LITE_ENSURE(context, !ellipsis_seen);
      ellipsis_seen = true;
      int consuming_after = 0;
      for (int64_t j = i + 1; j < n; ++j) {
        if (!bit(params->new_axis_mask, j)) ++consuming_after;
      }
      const int next = rank - consuming_after;
      // Fails when the entries already name more dimensions than the input has.
      TF_LITE_ENSURE(context, next >= full);
      for (; full < next; ++full) layout.push_back(full);
    } else if (bit(params->new_axis_mask, i)) {
      layout.push_back(-1);
    } else {
      if (full >= rank) {
        TF_LITE_KERNEL_LOG(context, "STRIDED_SLICE names more dimensions than the input's %d.",
                           rank);
        return kTfLiteError;
      }
      Dense& d = dense[full];
      // Begin and end are first clamped to 2^40 in magnitude, so adding begin to end in the offset
      // form cannot overflow.
      d.begin = std::min(kIndexLimit, std::max(-kIndexLimit, GetIndexValue(begin, i)));
      d.end = std::min(kIndexLimit, std::max(-kIndexLimit, GetIndexValue(end, i)));
      d.stride = GetIndexValue(strides, i);
      if (params->offset) d.end += d.begin;
      d.begin_masked = bit(params->begin_mask, i);
      d.end_masked = bit(params->end_mask, i);
      d.shrink = bit(params->shrink_axis_mask, i);
      layout.push_back(full++);
    }
  }
  // Input dimensions that no entry named are taken whole, in order.
  for (; full < rank; ++full) layout.push_back(full);

  const std::vector<int64_t> in_strides = Strides(input->dims);
  std::vector<int64_t> sizes(rank);
  for (int d = 0; d < rank; ++d) {
    const int64_t dim = input->dims->data[d];
    const Dense& spec = dense[d];
    // Only a named dimension can have stride 0; the default stride is 1.
    if (spec.stride == 0) {
      TF_LITE_KERNEL_LOG(context, "STRIDED_SLICE stride is 0.");
      return kTfLiteError;
    }
    int64_t start;
    int64_t size;
    // A stride longer than the dimension takes one element, as one of the dimension's length
    // does: clamped to that, the products below stay in range.
    const int64_t longest = std::max<int64_t>(dim, 1);
    int64_t stride = std::max(-longest, std::min(longest, spec.stride));
    auto normalized = [dim](int64_t x) { return x < 0 ? x + dim : x; };
    // A shrunk dimension takes exactly the element at begin, ignoring end, stride and the masks.
    // Begin must be inside the dimension after dim is added to a negative value, so -1 on a
    // dimension of 4 selects 3.
    if (spec.shrink) {
      start = normalized(spec.begin);
      if (start < 0 || start >= dim) {
        TF_LITE_KERNEL_LOG(context, "STRIDED_SLICE index %lld is outside dimension %d of %lld.",
                           static_cast<long long>(spec.begin), d, static_cast<long long>(dim));
        return kTfLiteError;
      }
      size = 1;
      stride = 1;
    } else if (stride > 0) {
      // Forward: start and stop are clamped to [0, dim], and the size rounds up. A dimension of 10
      // with begin 1, end 8 and stride 3 gives size (7 + 2) / 3 = 3, the elements 1, 4 and 7.
      start = spec.begin_masked ? 0 : std::min(dim, std::max<int64_t>(0, normalized(spec.begin)));
      const int64_t stop =
          spec.end_masked ? dim : std::min(dim, std::max<int64_t>(0, normalized(spec.end)));
      size = stop > start ? (stop - start + stride - 1) / stride : 0;
    } else {
      // Backward: start and stop are clamped to [-1, dim - 1], where -1 means before element 0 and
      // is where a masked end stops. A dimension of 5 with both ends masked and stride -2 gives
      // start 4, stop -1 and size (4 + 1 + 2 - 1) / 2 = 3, the elements 4, 2 and 0.
      start = spec.begin_masked ? dim - 1
                                : std::min(dim - 1, std::max<int64_t>(-1, normalized(spec.begin)));
      const int64_t stop =
          spec.end_masked ? -1 : std::min(dim - 1, std::max<int64_t>(-1, normalized(spec.end)));
      size = start > stop ? (start - stop - stride - 1) / -stride : 0;
    }
    sizes[d] = size;
    // Skipped for an empty dimension, whose clamped start can lie one past the end.
    if (size > 0) box->start += start * in_strides[d];
    box->dims.push_back(size);
    // The element step is the slice stride times the input stride, negative when walking backward.
    box->strides.push_back(stride * in_strides[d]);
  }
  // New axes add a 1 and shrunk dimensions drop out. Input [4,5] with a new axis first and the
  // next entry shrinking dimension 0 gives [1,5].
  for (int entry : layout) {
    if (entry < 0) {
      box->output_dims.push_back(1);
    } else if (!dense[entry].shrink) {
      box->output_dims.push_back(sizes[entry]);
    }
  }
  return kTfLiteOk;
}

TfLiteStatus StridedSliceResize(TfLiteContext* context, TfLiteNode* node) {
  Box box;
  TF_LITE_ENSURE_OK(context, StridedSliceBox(context, node, &box));
  return ResizeOutput(context, GetOutput(context, node, 0), MakeDims(box.output_dims));
}

TfLiteStatus StridedSlicePrepare(TfLiteContext* context, TfLiteNode* node) {
  TF_LITE_ENSURE_OK(context, CheckInputsPresent(context, node));
  // StridedSliceBox reads the masks from builtin_data, so builtin_data must be present.
  TF_LITE_ENSURE(context, node->builtin_data != nullptr);
  const TfLiteTensor* input;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetUnary(context, node, 4, &input, &output));
  const TfLiteTensor* begin = GetInput(context, node, 1);
  const TfLiteTensor* end = GetInput(context, node, 2);
  const TfLiteTensor* strides = GetInput(context, node, 3);
  TF_LITE_ENSURE(context, begin != nullptr && end != nullptr && strides != nullptr);
  for (const TfLiteTensor* t : {begin, end, strides}) {
    TF_LITE_ENSURE_OK(context, CheckIndexTensor(context, t));
  }
  return ResizeOrDefer(context, node, {begin, end, strides},
                       [&] { return StridedSliceResize(context, node); });
}

TfLiteStatus StridedSliceEval(TfLiteContext* context, TfLiteNode* node) {
  TF_LITE_ENSURE_OK(context, ResizeIfDynamic(context, node,
                                             [&] { return StridedSliceResize(context, node); }));
  Box box;
  TF_LITE_ENSURE_OK(context, StridedSliceBox(context, node, &box));
  // The box is rebuilt from the current begin, end and strides on every invoke, whether they are
  // constant or not.
  return BoxEval(context, node, box);
}

// TRANSPOSE: output dimension i is input dimension perm[i].
TfLiteStatus TransposeBox(TfLiteContext* context, TfLiteNode* node, Box* box) {
  const TfLiteTensor* input = GetInput(context, node, 0);
  const TfLiteTensor* perm = GetInput(context, node, 1);
  const int rank = NumDimensions(input);
  TF_LITE_ENSURE_EQ(context, NumElements(perm), rank);
  const std::vector<int64_t> strides = Strides(input->dims);
  std::vector<bool> seen(rank, false);
  // Each entry, after rank is added to a negative one, must name a dimension not yet used; rank
  // entries with no repeats form a permutation. Output dimension i takes input dimension perm[i]
  // and its stride, so StridedCopy walks the input in output order. For example, [2,3] with perm
  // [1,0] gives dims [3,2] and strides [1,3].
  for (int i = 0; i < rank; ++i) {
    int64_t axis = GetIndexValue(perm, i);
    if (axis < 0) axis += rank;
    if (axis < 0 || axis >= rank || seen[axis]) {
      TF_LITE_KERNEL_LOG(context, "TRANSPOSE permutation is invalid.");
      return kTfLiteError;
    }
    seen[axis] = true;
    box->dims.push_back(input->dims->data[axis]);
    box->strides.push_back(strides[axis]);
  }
  box->output_dims = box->dims;
  return kTfLiteOk;
}

TfLiteStatus TransposeResize(TfLiteContext* context, TfLiteNode* node) {
  Box box;
  TF_LITE_ENSURE_OK(context, TransposeBox(context, node, &box));
  return ResizeOutput(context, GetOutput(context, node, 0), MakeDims(box.output_dims));
}

TfLiteStatus TransposePrepare(TfLiteContext* context, TfLiteNode* node) {
  return PrepareShapedByIndexInput(context, node, [&] { return TransposeResize(context, node); });
}

TfLiteStatus TransposeEval(TfLiteContext* context, TfLiteNode* node) {
  TF_LITE_ENSURE_OK(context,
                    ResizeIfDynamic(context, node, [&] { return TransposeResize(context, node); }));
  Box box;
  TF_LITE_ENSURE_OK(context, TransposeBox(context, node, &box));
  return BoxEval(context, node, box);
}

// REVERSE_V2: the listed axes reversed; the shape is unchanged.
TfLiteStatus ReverseBox(TfLiteContext* context, TfLiteNode* node, Box* box) {
  const TfLiteTensor* input = GetInput(context, node, 0);
  const TfLiteTensor* axes = GetInput(context, node, 1);
  const int rank = NumDimensions(input);
  std::vector<int64_t> strides = Strides(input->dims);
  std::vector<bool> reversed(rank, false);
  for (int64_t i = 0; i < NumElements(axes); ++i) {
    int64_t axis = GetIndexValue(axes, i);
    if (axis < 0) axis += rank;
    if (axis < 0 || axis >= rank) {
      TF_LITE_KERNEL_LOG(context, "REVERSE_V2 axis is outside a tensor of rank %d.", rank);
      return kTfLiteError;
    }
    reversed[axis] = true;
  }
  for (int d = 0; d < rank; ++d) {
    const int64_t dim = input->dims->data[d];
    box->dims.push_back(dim);
    // A reversed dimension starts at its last element and steps back, so a dimension of 3 is read
    // at 2, 1, 0. An axis listed twice is still reversed once, and an empty dimension keeps its
    // start and stride.
    if (reversed[d] && dim > 0) {
      box->start += (dim - 1) * strides[d];
      strides[d] = -strides[d];
    }
    box->strides.push_back(strides[d]);
  }
  box->output_dims = box->dims;
  return kTfLiteOk;
}

TfLiteStatus ReversePrepare(TfLiteContext* context, TfLiteNode* node) {
  TF_LITE_ENSURE_OK(context, CheckInputsPresent(context, node));
  const TfLiteTensor* input;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetUnary(context, node, 2, &input, &output));
  const TfLiteTensor* axes = GetInput(context, node, 1);
  TF_LITE_ENSURE_OK(context, CheckIndexTensor(context, axes));
  // The shape never changes, so the output is sized here. Constant axes are checked now only so
  // that bad ones fail at prepare time, and the box is then discarded. Run-time axes are checked
  // in ReverseEval.
  if (IsConstantTensor(axes)) {
    Box box;
    TF_LITE_ENSURE_OK(context, ReverseBox(context, node, &box));
  }
  // ResizeTensor takes ownership of the copied dims.
  return context->ResizeTensor(context, output, TfLiteIntArrayCopy(input->dims));
}

TfLiteStatus ReverseEval(TfLiteContext* context, TfLiteNode* node) {
  Box box;
  TF_LITE_ENSURE_OK(context, ReverseBox(context, node, &box));
  return BoxEval(context, node, box);
}

// TILE: each dimension repeated multiples[i] times.
TfLiteStatus TileDims(TfLiteContext* context, TfLiteNode* node, std::vector<int64_t>* dims) {
  const TfLiteTensor* input = GetInput(context, node, 0);
  const TfLiteTensor* multiples = GetInput(context, node, 1);
  const int rank = NumDimensions(input);
  TF_LITE_ENSURE_EQ(context, NumElements(multiples), rank);
  int64_t total = 1;
  for (int d = 0; d < rank; ++d) {
    const int64_t m = GetIndexValue(multiples, d);
    const int64_t size = input->dims->data[d];
    // A negative multiple, or one that would take the dimension past INT32_MAX, gives -1 and
    // fails; a multiple of 0 gives an empty dimension. The running element count is also held
    // within INT32_MAX. [2,3] with multiples [2,1] gives [4,3].
    const int64_t dim = m < 0 || (size > 0 && m > INT32_MAX / size) ? -1 : size * m;
    if (dim < 0 || (dim > 0 && total > INT32_MAX / dim)) {
      TF_LITE_KERNEL_LOG(context, "TILE multiple %lld is invalid.", static_cast<long long>(m));
      return kTfLiteError;
    }
    total *= dim;
    dims->push_back(dim);
  }
  return kTfLiteOk;
}

TfLiteStatus TileResize(TfLiteContext* context, TfLiteNode* node) {
  std::vector<int64_t> dims;
  TF_LITE_ENSURE_OK(context, TileDims(context, node, &dims));
  return ResizeOutput(context, GetOutput(context, node, 0), MakeDims(dims));
}

TfLiteStatus TilePrepare(TfLiteContext* context, TfLiteNode* node) {
  return PrepareShapedByIndexInput(context, node, [&] { return TileResize(context, node); });
}

TfLiteStatus TileEval(TfLiteContext* context, TfLiteNode* node) {
  TF_LITE_ENSURE_OK(context,
                    ResizeIfDynamic(context, node, [&] { return TileResize(context, node); }));
  const TfLiteTensor* input = GetInput(context, node, 0);
  TfLiteTensor* output = GetOutput(context, node, 0);
  const int rank = NumDimensions(output);
  // Output and input must have the same rank, so that the modulo below can map each output
  // coordinate to an input one.
  TF_LITE_ENSURE_EQ(context, NumDimensions(input), rank);
  const int64_t count = NumElements(output);
  // An empty output returns here. This also covers an input dimension of 0, which would be a
  // modulo by zero below: TileDims makes such an output dimension 0 as well.
  if (count == 0) return kTfLiteOk;
  const size_t size = TfLiteTypeGetSize(input->type);
  const std::vector<int64_t> strides = Strides(input->dims);
  std::vector<int64_t> position(rank, 0);
  for (int64_t i = 0; i < count; ++i) {
    int64_t offset = 0;
    // Each output coordinate wraps back to the input by modulo: with input [2,3] tiled to [4,3],
    // output row 3 reads input row 1.
    for (int d = 0; d < rank; ++d) offset += (position[d] % input->dims->data[d]) * strides[d];
    std::memcpy(output->data.raw + i * size, input->data.raw_const + offset * size, size);
    // Advances the output coordinate in row-major order, carrying into earlier dimensions.
    for (int d = rank - 1; d >= 0; --d) {
      if (++position[d] < output->dims->data[d]) break;
      position[d] = 0;
    }
  }
  return kTfLiteOk;
}

// Only prepare and invoke are set, because these kernels keep no per-node state and need no init
// or free.
TfLiteRegistration MakeRegistration(TfLiteStatus (*prepare)(TfLiteContext*, TfLiteNode*),
                                    TfLiteStatus (*eval)(TfLiteContext*, TfLiteNode*)) {
  return {nullptr, nullptr, prepare, eval, nullptr, 0, nullptr, 0, nullptr, nullptr, 0};
}

}  // namespace
}  // namespace shape_ops

// Defines Register_NAME to return a function-local static registration, built once on the first
// call and shared by every caller.
#define NVO_SHAPE_OP(NAME, PREPARE, EVAL)                                               \
  TfLiteRegistration* Register_##NAME() {                                               \
    static TfLiteRegistration registration = shape_ops::MakeRegistration(PREPARE, EVAL); \
    return &registration;                                                               \
  }

NVO_SHAPE_OP(SQUEEZE, shape_ops::SqueezePrepare, shape_ops::CopyEval)
NVO_SHAPE_OP(EXPAND_DIMS, shape_ops::ExpandDimsPrepare, shape_ops::ExpandDimsEval)
NVO_SHAPE_OP(SHAPE, shape_ops::ShapePrepare, shape_ops::ShapeEval)
NVO_SHAPE_OP(FILL, shape_ops::FillPrepare, shape_ops::FillEval)
NVO_SHAPE_OP(PACK, shape_ops::PackPrepare, shape_ops::PackEval)
NVO_SHAPE_OP(UNPACK, shape_ops::UnpackPrepare, shape_ops::UnpackEval)
NVO_SHAPE_OP(CONCATENATION, shape_ops::ConcatenationPrepare, shape_ops::ConcatenationEval)
NVO_SHAPE_OP(SPLIT, shape_ops::SplitPrepare, shape_ops::SplitEval)
NVO_SHAPE_OP(SLICE, shape_ops::SlicePrepare, shape_ops::SliceEval)
NVO_SHAPE_OP(STRIDED_SLICE, shape_ops::StridedSlicePrepare, shape_ops::StridedSliceEval)
NVO_SHAPE_OP(TRANSPOSE, shape_ops::TransposePrepare, shape_ops::TransposeEval)
NVO_SHAPE_OP(TILE, shape_ops::TilePrepare, shape_ops::TileEval)
NVO_SHAPE_OP(REVERSE_V2, shape_ops::ReversePrepare, shape_ops::ReverseEval)

#undef NVO_SHAPE_OP

}  // namespace builtin
}  // namespace ops
}  // namespace tflite
