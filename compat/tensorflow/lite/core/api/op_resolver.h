// Finds the kernel for an operator of a model: builtin operators by code and version, custom
// operators by name and version. The interpreter builder asks it once per operator code; an
// operator it cannot resolve fails the build.

#ifndef TENSORFLOW_LITE_CORE_API_OP_RESOLVER_H_
#define TENSORFLOW_LITE_CORE_API_OP_RESOLVER_H_

#include "tensorflow/lite/c/common.h"
#include "tensorflow/lite/schema/schema_generated.h"

namespace tflite {

// Implementations are read-only after set-up and may be shared by several interpreters.
class OpResolver {
 public:
  virtual ~OpResolver() = default;
  // The registration for builtin `op` at `version`, or null. Lives as long as the resolver.
  virtual const TfLiteRegistration* FindOp(tflite::BuiltinOperator op, int version) const = 0;
  // The registration for the custom operator `op` at `version`, or null.
  virtual const TfLiteRegistration* FindOp(const char* op, int version) const = 0;
};

}  // namespace tflite

#endif  // TENSORFLOW_LITE_CORE_API_OP_RESOLVER_H_
