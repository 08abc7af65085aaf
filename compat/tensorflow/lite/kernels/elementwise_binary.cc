// Element-wise operators of two inputs with numpy-style broadcasting: ADD, SUB, MUL, DIV,
// MAXIMUM, MINIMUM, SQUARED_DIFFERENCE, the comparisons (to bool), and SELECT_V2 (three inputs).
// Integer kernels compute exactly; 8-bit kernels compute on the dequantised values and quantise
// the result with the output's scale and zero point.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "tensorflow/lite/c/builtin_op_data.h"
#include "tensorflow/lite/c/common.h"
#include "tensorflow/lite/kernels/builtin_op_kernels.h"
#include "tensorflow/lite/kernels/kernel_util.h"

namespace tflite {
namespace ops {
namespace builtin {
namespace elementwise {
namespace {

// IsComparison depends on this order: every comparison comes after kSquaredDifference, starting at
// kEqual.
enum class Op {
  kAdd, kSub, kMul, kDiv, kMaximum, kMinimum, kSquaredDifference,
  kEqual, kNotEqual, kLess, kLessEqual, kGreater, kGreaterEqual,
};

bool IsComparison(Op op) { return op >= Op::kEqual; }

// Only ADD, SUB, MUL and DIV read a fused activation from their params. Every other op, and any
// node without builtin data, gets none.
TfLiteFusedActivation Activation(Op op, const TfLiteNode* node) {
  if (node->builtin_data == nullptr) return kTfLiteActNone;
  switch (op) {
    case Op::kAdd: return static_cast<const TfLiteAddParams*>(node->builtin_data)->activation;
    case Op::kSub: return static_cast<const TfLiteSubParams*>(node->builtin_data)->activation;
    case Op::kMul: return static_cast<const TfLiteMulParams*>(node->builtin_data)->activation;
    case Op::kDiv: return static_cast<const TfLiteDivParams*>(node->builtin_data)->activation;
    default: return kTfLiteActNone;
  }
}

// 8-bit types are accepted only by ADD, SUB and MUL. DIV and SQUARED_DIFFERENCE also exclude
// int64, while MAXIMUM, MINIMUM and the comparisons accept float32, int32 and int64.
bool TypeSupported(Op op, TfLiteType type) {
  switch (op) {
    case Op::kAdd:
    case Op::kSub:
    case Op::kMul:
      return type == kTfLiteFloat32 || type == kTfLiteInt32 || type == kTfLiteInt64 ||
             IsQuantized8(type);
    case Op::kDiv:
    case Op::kSquaredDifference:
      return type == kTfLiteFloat32 || type == kTfLiteInt32;
    case Op::kMaximum:
    case Op::kMinimum:
      return type == kTfLiteFloat32 || type == kTfLiteInt32 || type == kTfLiteInt64;
    default:
      return type == kTfLiteFloat32 || type == kTfLiteInt32 || type == kTfLiteInt64;
  }
}

template <Op kOp>
TfLiteStatus Prepare(TfLiteContext* context, TfLiteNode* node) {
  TF_LITE_ENSURE_OK(context, CheckInputsPresent(context, node));
  TF_LITE_ENSURE_EQ(context, NumInputs(node), 2);
  TF_LITE_ENSURE_EQ(context, NumOutputs(node), 1);
  const TfLiteTensor* input1;
  const TfLiteTensor* input2;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 0, &input1));
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 1, &input2));
  TF_LITE_ENSURE_OK(context, GetOutputSafe(context, node, 0, &output));
  // Both inputs must share one type. A comparison writes bool, and every other op writes that same
  // type.
  TF_LITE_ENSURE_TYPES_EQ(context, input2->type, input1->type);
  if (!TypeSupported(kOp, input1->type)) {
    TF_LITE_KERNEL_LOG(context, "Type %s is not supported by this operator.",
                       TfLiteTypeGetName(input1->type));
    return kTfLiteError;
  }
  TF_LITE_ENSURE_TYPES_EQ(context, output->type, IsComparison(kOp) ? kTfLiteBool : input1->type);
  TF_LITE_ENSURE_OK(context, CheckActivation(context, Activation(kOp, node), input1->type));
  // The 8-bit path dequantises each tensor with a single scale and zero point, so per-channel
  // quantisation is rejected.
  if (IsQuantized8(input1->type)) {
    TF_LITE_ENSURE_OK(context, CheckPerTensorQuantization(context, input1));
    TF_LITE_ENSURE_OK(context, CheckPerTensorQuantization(context, input2));
    TF_LITE_ENSURE_OK(context, CheckPerTensorQuantization(context, output));
  }
  TfLiteIntArray* output_shape;
  TF_LITE_ENSURE_OK(context, CalculateShapeForBroadcast(context, input1, input2, &output_shape));
  return context->ResizeTensor(context, output, output_shape);
}

template <Op kOp, typename T>
T Apply(T a, T b) {
  // kOp is a template argument, so the switch reduces to one case per instantiation. Comparisons
  // never reach the default, which returns a.
  switch (kOp) {
    case Op::kAdd: return a + b;
    case Op::kSub: return a - b;
    case Op::kMul: return a * b;
    case Op::kDiv: return a / b;
    case Op::kMaximum: return std::max(a, b);
    case Op::kMinimum: return std::min(a, b);
    case Op::kSquaredDifference: return (a - b) * (a - b);
    default: return a;
  }
}

template <Op kOp, typename T>
bool Compare(T a, T b) {
  switch (kOp) {
    case Op::kEqual: return a == b;
    case Op::kNotEqual: return a != b;
    case Op::kLess: return a < b;
    case Op::kLessEqual: return a <= b;
    case Op::kGreater: return a > b;
    default: return a >= b;
  }
}

// Clamps integer results for the ReLU family: RELU6 maps 9 to 6 and -3 to 0. Any other activation
// leaves the value unchanged.
template <typename T>
T ApplyIntegerActivation(TfLiteFusedActivation activation, T value) {
  switch (activation) {
    case kTfLiteActRelu: return std::max<T>(0, value);
    case kTfLiteActRelu6: return std::min<T>(6, std::max<T>(0, value));
    case kTfLiteActReluN1To1: return std::min<T>(1, std::max<T>(-1, value));
    default: return value;
  }
}

// Calls visit(i, offset1, offset2) over the output, with a flat loop when shapes agree.
template <typename Visit>
void ForEachPair(const TfLiteTensor* a, const TfLiteTensor* b, const TfLiteTensor* output,
                 Visit visit) {
  // With equal shapes the input and output elements line up one to one, so a flat loop replaces
  // the broadcast walk.
  if (HaveSameShapes(a, b)) {
    const int64_t count = NumElements(output);
    for (int64_t i = 0; i < count; ++i) visit(i, i, i);
    return;
  }
  // Otherwise each output index i gets the offsets o[0] and o[1] of the input elements that
  // broadcast onto it.
  ForEachBroadcast<2>(output->dims, {a->dims, b->dims},
                      [&](int64_t i, const std::array<int64_t, 2>& o) { visit(i, o[0], o[1]); });
}

template <Op kOp, typename T>
TfLiteStatus EvalTyped(TfLiteContext* context, TfLiteFusedActivation activation,
                       const TfLiteTensor* input1, const TfLiteTensor* input2,
                       TfLiteTensor* output) {
  const T* a = reinterpret_cast<const T*>(input1->data.raw_const);
  const T* b = reinterpret_cast<const T*>(input2->data.raw_const);
  if (IsComparison(kOp)) {
    bool* out = output->data.b;
    ForEachPair(input1, input2, output,
                [&](int64_t i, int64_t x, int64_t y) { out[i] = Compare<kOp>(a[x], b[y]); });
    return kTfLiteOk;
  }
  T* out = reinterpret_cast<T*>(output->data.raw);
  if (kOp == Op::kDiv && !std::is_floating_point<T>::value) {
    // Every divisor is checked before any output is written. A zero anywhere in input2, even one
    // broadcast over many outputs, fails the node and leaves the output untouched.
    const int64_t count = NumElements(input2);
    for (int64_t i = 0; i < count; ++i) {
      if (b[i] == 0) {
        TF_LITE_KERNEL_LOG(context, "Integer division by zero.");
        return kTfLiteError;
      }
    }
  }
  // Float results pass through the float fused activation; the cast to float changes nothing when
  // T is float.
  if constexpr (std::is_floating_point<T>::value) {
    ForEachPair(input1, input2, output, [&](int64_t i, int64_t x, int64_t y) {
      out[i] = ActivationFunction(activation, static_cast<float>(Apply<kOp>(a[x], b[y])));
    });
  } else {
    ForEachPair(input1, input2, output, [&](int64_t i, int64_t x, int64_t y) {
      // Wrap-around arithmetic on the unsigned type: an overflow is defined, never a trap.
      using U = typename std::make_unsigned<T>::type;
      T value;
      switch (kOp) {
        // Example: int32 2147483647 + 1 wraps to -2147483648.
        case Op::kAdd: value = static_cast<T>(static_cast<U>(a[x]) + static_cast<U>(b[y])); break;
        case Op::kSub: value = static_cast<T>(static_cast<U>(a[x]) - static_cast<U>(b[y])); break;
        case Op::kMul: value = static_cast<T>(static_cast<U>(a[x]) * static_cast<U>(b[y])); break;
        case Op::kSquaredDifference: {
          // The square of a wrapped difference is still right modulo the type width. For int32,
          // a=3 and b=5 give d = 2^32 - 2, and d * d wraps to 4.
          const U d = static_cast<U>(a[x]) - static_cast<U>(b[y]);
          value = static_cast<T>(d * d);
          break;
        }
        case Op::kDiv:
          // The one overflowing quotient, INT_MIN / -1, wraps to INT_MIN.
          value = (b[y] == -1) ? static_cast<T>(U{0} - static_cast<U>(a[x])) : a[x] / b[y];
          break;
        default: value = Apply<kOp>(a[x], b[y]); break;
      }
      // The integer activation is applied to the already wrapped value.
      out[i] = ApplyIntegerActivation(activation, value);
    });
  }
  return kTfLiteOk;
}

template <Op kOp>
TfLiteStatus EvalQuantized(TfLiteFusedActivation activation, const TfLiteTensor* input1,
                           const TfLiteTensor* input2, TfLiteTensor* output) {
  // Each Eval allocates float copies of both inputs and a float result, each sized to its tensor's
  // element count.
  std::vector<float> a(NumElements(input1));
  std::vector<float> b(NumElements(input2));
  std::vector<float> result(NumElements(output));
  DequantizeToFloat(input1, a.data());
  DequantizeToFloat(input2, b.data());
  ForEachPair(input1, input2, output, [&](int64_t i, int64_t x, int64_t y) {
    // Arithmetic and activation run on dequantised floats. QuantizeFromFloat then maps the results
    // into the output's own scale and zero point, which may differ from the inputs'.
    result[i] = ActivationFunction(activation, Apply<kOp>(a[x], b[y]));
  });
  QuantizeFromFloat(result.data(), output);
  return kTfLiteOk;
}

template <Op kOp>
TfLiteStatus Eval(TfLiteContext* context, TfLiteNode* node) {
  const TfLiteTensor* input1;
  const TfLiteTensor* input2;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 0, &input1));
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 1, &input2));
  TF_LITE_ENSURE_OK(context, GetOutputSafe(context, node, 0, &output));
  const TfLiteFusedActivation activation = Activation(kOp, node);
  // Dispatch follows input1's type, which Prepare made equal to input2's.
  switch (input1->type) {
    case kTfLiteFloat32: return EvalTyped<kOp, float>(context, activation, input1, input2, output);
    case kTfLiteInt32: return EvalTyped<kOp, int32_t>(context, activation, input1, input2, output);
    case kTfLiteInt64: return EvalTyped<kOp, int64_t>(context, activation, input1, input2, output);
    case kTfLiteUInt8:
    case kTfLiteInt8:
      // 8-bit comparisons fall through to the error return; Prepare already rejects them.
      if (!IsComparison(kOp)) return EvalQuantized<kOp>(activation, input1, input2, output);
      break;
    default:
      break;
  }
  return kTfLiteError;
}

// SELECT_V2: output = condition ? x : y, all three broadcast together.
TfLiteStatus SelectPrepare(TfLiteContext* context, TfLiteNode* node) {
  TF_LITE_ENSURE_OK(context, CheckInputsPresent(context, node));
  TF_LITE_ENSURE_EQ(context, NumInputs(node), 3);
  TF_LITE_ENSURE_EQ(context, NumOutputs(node), 1);
  const TfLiteTensor* condition;
  const TfLiteTensor* x;
  const TfLiteTensor* y;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 0, &condition));
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 1, &x));
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 2, &y));
  TF_LITE_ENSURE_OK(context, GetOutputSafe(context, node, 0, &output));
  TF_LITE_ENSURE_TYPES_EQ(context, condition->type, kTfLiteBool);
  // x, y and the output share one type, while the bool condition may broadcast against them.
  TF_LITE_ENSURE_TYPES_EQ(context, y->type, x->type);
  TF_LITE_ENSURE_TYPES_EQ(context, output->type, x->type);
  // SelectEval copies elements by this byte size, so a type whose size is reported as 0 is
  // refused.
  TF_LITE_ENSURE(context, TfLiteTypeGetSize(x->type) > 0);
  // Quantised elements are copied as raw codes without requantising, so x and y must agree on
  // scale and zero point.
  if (IsQuantized8(x->type)) {
    TF_LITE_ENSURE(context, x->params.scale == y->params.scale &&
                                x->params.zero_point == y->params.zero_point);
  }
  // The shapes broadcast pairwise: condition with x first, then that result with y. The
  // intermediate array is freed on every path.
  TfLiteIntArray* partial = BroadcastDims(condition->dims, x->dims);
  TfLiteIntArray* shape = partial == nullptr ? nullptr : BroadcastDims(partial, y->dims);
  TfLiteIntArrayFree(partial);
  if (shape == nullptr) {
    TF_LITE_KERNEL_LOG(context, "SELECT_V2 inputs cannot be broadcast together.");
    return kTfLiteError;
  }
  return context->ResizeTensor(context, output, shape);
}

TfLiteStatus SelectEval(TfLiteContext* context, TfLiteNode* node) {
  const TfLiteTensor* condition;
  const TfLiteTensor* x;
  const TfLiteTensor* y;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 0, &condition));
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 1, &x));
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 2, &y));
  TF_LITE_ENSURE_OK(context, GetOutputSafe(context, node, 0, &output));
  // One element size serves x, y and the output, since Prepare made their types equal.
  const size_t size = TfLiteTypeGetSize(x->type);
  // Read as bytes: a bool byte from a model may hold any value, and any nonzero one is true.
  const uint8_t* cond = condition->data.uint8;
  ForEachBroadcast<3>(output->dims, {condition->dims, x->dims, y->dims},
                      [&](int64_t i, const std::array<int64_t, 3>& o) {
                        // o[0], o[1] and o[2] are element offsets into condition, x and y, and
                        // only the chosen source is read.
                        const char* from = cond[o[0]] ? x->data.raw_const + o[1] * size
                                                      : y->data.raw_const + o[2] * size;
                        // Elements move as raw bytes, so any fixed-size type works without a typed
                        // path.
                        std::memcpy(output->data.raw + i * size, from, size);
                      });
  return kTfLiteOk;
}

// Each Op value instantiates its own static record holding that op's Prepare and Eval.
template <Op kOp>
TfLiteRegistration* Registration() {
  static TfLiteRegistration registration = {
      nullptr, nullptr, Prepare<kOp>, Eval<kOp>, nullptr, 0, nullptr, 0, nullptr, nullptr, 0};
  return &registration;
}

}  // namespace
}  // namespace elementwise

using elementwise::Op;
TfLiteRegistration* Register_ADD() { return elementwise::Registration<Op::kAdd>(); }
TfLiteRegistration* Register_SUB() { return elementwise::Registration<Op::kSub>(); }
TfLiteRegistration* Register_MUL() { return elementwise::Registration<Op::kMul>(); }
TfLiteRegistration* Register_DIV() { return elementwise::Registration<Op::kDiv>(); }
TfLiteRegistration* Register_MAXIMUM() { return elementwise::Registration<Op::kMaximum>(); }
TfLiteRegistration* Register_MINIMUM() { return elementwise::Registration<Op::kMinimum>(); }
TfLiteRegistration* Register_SQUARED_DIFFERENCE() {
  return elementwise::Registration<Op::kSquaredDifference>();
}
TfLiteRegistration* Register_EQUAL() { return elementwise::Registration<Op::kEqual>(); }
TfLiteRegistration* Register_NOT_EQUAL() { return elementwise::Registration<Op::kNotEqual>(); }
TfLiteRegistration* Register_LESS() { return elementwise::Registration<Op::kLess>(); }
TfLiteRegistration* Register_LESS_EQUAL() { return elementwise::Registration<Op::kLessEqual>(); }
TfLiteRegistration* Register_GREATER() { return elementwise::Registration<Op::kGreater>(); }
TfLiteRegistration* Register_GREATER_EQUAL() {
  return elementwise::Registration<Op::kGreaterEqual>();
}
TfLiteRegistration* Register_SELECT_V2() {
  // SELECT_V2 needs its own record because it takes three inputs and has separate Prepare and Eval
  // functions.
  static TfLiteRegistration registration = {nullptr, nullptr, elementwise::SelectPrepare,
                                            elementwise::SelectEval, nullptr, 0, nullptr, 0,
                                            nullptr, nullptr, 0};
  return &registration;
}

}  // namespace builtin
}  // namespace ops
}  // namespace tflite
