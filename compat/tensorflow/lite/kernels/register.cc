/*
 * Builds the table of builtin kernels. The BuiltinOpResolver constructor calls
 * MutableOpResolver::AddBuiltin once per operator. Each call pairs a builtin code with the
 * registration returned by that operator's Register_ function and with the versions that kernel
 * accepts. An operator missing from this list gets no builtin kernel from this constructor.
 */
#include "tensorflow/lite/kernels/register.h"

#include "tensorflow/lite/kernels/builtin_op_kernels.h"

namespace tflite {
namespace ops {
namespace builtin {

// Each kernel is registered from version 1 up to the highest version whose options and tensor
// types it handles; what a kernel lacks within that range (a type, a fused activation, sparse or
// shuffled weights) is refused when tensors are allocated.
BuiltinOpResolver::BuiltinOpResolver() {
  // AddBuiltin(op, registration, min, max) maps every version from min to max of the operator to
  // the same registration, so one kernel answers for all of those versions.
  AddBuiltin(BuiltinOperator_ADD, Register_ADD(), 1, 4);
  AddBuiltin(BuiltinOperator_SUB, Register_SUB(), 1, 5);
  AddBuiltin(BuiltinOperator_MUL, Register_MUL(), 1, 4);
  AddBuiltin(BuiltinOperator_DIV, Register_DIV(), 1, 2);
  AddBuiltin(BuiltinOperator_MAXIMUM, Register_MAXIMUM(), 1, 4);
  AddBuiltin(BuiltinOperator_MINIMUM, Register_MINIMUM(), 1, 4);
  AddBuiltin(BuiltinOperator_SQUARED_DIFFERENCE, Register_SQUARED_DIFFERENCE(), 1, 2);
  AddBuiltin(BuiltinOperator_EQUAL, Register_EQUAL(), 1, 3);
  AddBuiltin(BuiltinOperator_NOT_EQUAL, Register_NOT_EQUAL(), 1, 3);
  AddBuiltin(BuiltinOperator_LESS, Register_LESS(), 1, 3);
  AddBuiltin(BuiltinOperator_LESS_EQUAL, Register_LESS_EQUAL(), 1, 3);
  AddBuiltin(BuiltinOperator_GREATER, Register_GREATER(), 1, 3);
  AddBuiltin(BuiltinOperator_GREATER_EQUAL, Register_GREATER_EQUAL(), 1, 3);
  AddBuiltin(BuiltinOperator_SELECT_V2, Register_SELECT_V2(), 1, 2);
  AddBuiltin(BuiltinOperator_FULLY_CONNECTED, Register_FULLY_CONNECTED(), 1, 9);
  AddBuiltin(BuiltinOperator_BATCH_MATMUL, Register_BATCH_MATMUL(), 1, 4);
  AddBuiltin(BuiltinOperator_UNIDIRECTIONAL_SEQUENCE_LSTM,
             Register_UNIDIRECTIONAL_SEQUENCE_LSTM(), 1, 3);
  AddBuiltin(BuiltinOperator_TANH, Register_TANH(), 1, 3);
  AddBuiltin(BuiltinOperator_LOGISTIC, Register_LOGISTIC(), 1, 3);
  AddBuiltin(BuiltinOperator_SOFTMAX, Register_SOFTMAX(), 1, 3);
  AddBuiltin(BuiltinOperator_LOG_SOFTMAX, Register_LOG_SOFTMAX(), 1, 2);
  AddBuiltin(BuiltinOperator_EXP, Register_EXP(), 1, 2);
  AddBuiltin(BuiltinOperator_RSQRT, Register_RSQRT(), 1, 2);
  // MEAN and SUM share one templated Prepare and Eval that differ only in the reduction kind;
  // ARG_MAX has its own pair.
  AddBuiltin(BuiltinOperator_MEAN, Register_MEAN(), 1, 3);
  AddBuiltin(BuiltinOperator_SUM, Register_SUM(), 1, 2);
  AddBuiltin(BuiltinOperator_ARG_MAX, Register_ARG_MAX(), 1, 3);
  AddBuiltin(BuiltinOperator_QUANTIZE, Register_QUANTIZE(), 1, 2);
  AddBuiltin(BuiltinOperator_DEQUANTIZE, Register_DEQUANTIZE(), 1, 4);
  AddBuiltin(BuiltinOperator_CAST, Register_CAST(), 1, 5);
  // RESHAPE copies bytes under a new shape, which comes either from a shape input or from the
  // options.
  AddBuiltin(BuiltinOperator_RESHAPE, Register_RESHAPE(), 1, 2);
  // From SQUEEZE on, each kernel only moves or copies elements. Their Prepare functions either
  // size the outputs at once or mark them dynamic so Eval sizes them.
  AddBuiltin(BuiltinOperator_SQUEEZE, Register_SQUEEZE(), 1, 2);
  AddBuiltin(BuiltinOperator_EXPAND_DIMS, Register_EXPAND_DIMS(), 1, 3);
  AddBuiltin(BuiltinOperator_SHAPE, Register_SHAPE(), 1, 2);
  AddBuiltin(BuiltinOperator_FILL, Register_FILL(), 1, 3);
  AddBuiltin(BuiltinOperator_PACK, Register_PACK(), 1, 3);
  AddBuiltin(BuiltinOperator_UNPACK, Register_UNPACK(), 1, 4);
  AddBuiltin(BuiltinOperator_CONCATENATION, Register_CONCATENATION(), 1, 3);
  AddBuiltin(BuiltinOperator_SPLIT, Register_SPLIT(), 1, 4);
  AddBuiltin(BuiltinOperator_SLICE, Register_SLICE(), 1, 5);
  AddBuiltin(BuiltinOperator_STRIDED_SLICE, Register_STRIDED_SLICE(), 1, 8);
  AddBuiltin(BuiltinOperator_TRANSPOSE, Register_TRANSPOSE(), 1, 5);
  AddBuiltin(BuiltinOperator_TILE, Register_TILE(), 1, 3);
  AddBuiltin(BuiltinOperator_GATHER, Register_GATHER(), 1, 4);
  AddBuiltin(BuiltinOperator_REVERSE_V2, Register_REVERSE_V2(), 1, 3);
}

}  // namespace builtin
}  // namespace ops
}  // namespace tflite
