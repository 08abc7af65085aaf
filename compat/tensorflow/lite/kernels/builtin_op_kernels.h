// Registration records of the builtin kernels. Each returns a static record, shared by every
// resolver that adds it.

#ifndef TENSORFLOW_LITE_KERNELS_BUILTIN_OP_KERNELS_H_
#define TENSORFLOW_LITE_KERNELS_BUILTIN_OP_KERNELS_H_

#include "tensorflow/lite/c/common.h"

namespace tflite {
namespace ops {
namespace builtin {

// ADD's record carries Prepare and Eval with no Init or Free, so it keeps no per-node state.
TfLiteRegistration* Register_ADD();
TfLiteRegistration* Register_ARG_MAX();
// This record supplies Init and Free, so every node sharing it still gets its own OpData in
// user_data.
TfLiteRegistration* Register_BATCH_MATMUL();
TfLiteRegistration* Register_CAST();
TfLiteRegistration* Register_CONCATENATION();
TfLiteRegistration* Register_DEQUANTIZE();
// Integer DIV fails the node when the divisor tensor holds a zero anywhere, including an element
// broadcast across many outputs.
TfLiteRegistration* Register_DIV();
// EQUAL, NOT_EQUAL, LESS, LESS_EQUAL, GREATER and GREATER_EQUAL write a bool output. Their two
// inputs must share one type: float32, int32 or int64.
TfLiteRegistration* Register_EQUAL();
TfLiteRegistration* Register_EXP();
TfLiteRegistration* Register_EXPAND_DIMS();
TfLiteRegistration* Register_FILL();
TfLiteRegistration* Register_FULLY_CONNECTED();
TfLiteRegistration* Register_GATHER();
TfLiteRegistration* Register_GREATER();
TfLiteRegistration* Register_GREATER_EQUAL();
TfLiteRegistration* Register_LESS();
TfLiteRegistration* Register_LESS_EQUAL();
TfLiteRegistration* Register_LOGISTIC();
TfLiteRegistration* Register_LOG_SOFTMAX();
TfLiteRegistration* Register_MAXIMUM();
TfLiteRegistration* Register_MEAN();
TfLiteRegistration* Register_MINIMUM();
TfLiteRegistration* Register_MUL();
TfLiteRegistration* Register_NOT_EQUAL();
TfLiteRegistration* Register_PACK();
TfLiteRegistration* Register_QUANTIZE();
TfLiteRegistration* Register_RESHAPE();
TfLiteRegistration* Register_REVERSE_V2();
TfLiteRegistration* Register_RSQRT();
// SELECT_V2 takes a bool condition and two value tensors, broadcasting all three together. x, y
// and the output share one type.
TfLiteRegistration* Register_SELECT_V2();
TfLiteRegistration* Register_SHAPE();
TfLiteRegistration* Register_SLICE();
TfLiteRegistration* Register_SOFTMAX();
TfLiteRegistration* Register_SPLIT();
TfLiteRegistration* Register_SQUARED_DIFFERENCE();
TfLiteRegistration* Register_SQUEEZE();
TfLiteRegistration* Register_STRIDED_SLICE();
TfLiteRegistration* Register_SUB();
TfLiteRegistration* Register_SUM();
TfLiteRegistration* Register_TANH();
TfLiteRegistration* Register_TILE();
TfLiteRegistration* Register_TRANSPOSE();
TfLiteRegistration* Register_UNIDIRECTIONAL_SEQUENCE_LSTM();
TfLiteRegistration* Register_UNPACK();

}  // namespace builtin
}  // namespace ops
}  // namespace tflite

#endif  // TENSORFLOW_LITE_KERNELS_BUILTIN_OP_KERNELS_H_
