// Reading operator codes the way every file revision stores them.

#ifndef TENSORFLOW_LITE_SCHEMA_SCHEMA_UTILS_H_
#define TENSORFLOW_LITE_SCHEMA_SCHEMA_UTILS_H_

#include "tensorflow/lite/schema/schema_generated.h"

namespace tflite {

// The operator's code: the larger of the 32-bit field and the old 8-bit field, which holds 127
// (PLACEHOLDER_FOR_GREATER_OP_CODES) for larger codes and is the only one older files set.
BuiltinOperator GetBuiltinCode(const OperatorCode* op_code);

}  // namespace tflite

#endif  // TENSORFLOW_LITE_SCHEMA_SCHEMA_UTILS_H_
