/*
 * Resolves an operator's code across file revisions by taking the larger stored field; for
 * example, 127 and 150 give 150.
 */
#include "tensorflow/lite/schema/schema_utils.h"

#include <algorithm>

namespace tflite {

BuiltinOperator GetBuiltinCode(const OperatorCode* op_code) {
  return static_cast<BuiltinOperator>(std::max<int32_t>(
      op_code->builtin_code(), static_cast<int32_t>(op_code->deprecated_builtin_code())));
}

}  // namespace tflite
