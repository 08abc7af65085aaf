// An op resolver filled by the caller: kernels are added under a builtin code or a custom name,
// each for one version or a range of versions. Adding the same operator and version again
// replaces the earlier kernel.
//
//   tflite::MutableOpResolver resolver;
//   resolver.AddBuiltin(tflite::BuiltinOperator_ADD, Register_ADD());
//   resolver.AddCustom("RandomUniform", Register_RANDOM_UNIFORM(), 1);
//
// Adding is not thread-safe; a filled resolver may be read from any thread.

#ifndef TENSORFLOW_LITE_MUTABLE_OP_RESOLVER_H_
#define TENSORFLOW_LITE_MUTABLE_OP_RESOLVER_H_

#include <map>
#include <string>
#include <utility>

#include "tensorflow/lite/c/common.h"
#include "tensorflow/lite/core/api/op_resolver.h"
#include "tensorflow/lite/schema/schema_generated.h"

namespace tflite {

class MutableOpResolver : public OpResolver {
 public:
  const TfLiteRegistration* FindOp(tflite::BuiltinOperator op, int version) const override;
  const TfLiteRegistration* FindOp(const char* op, int version) const override;

  // Registers a copy of `registration` with its builtin code and version filled in.
  void AddBuiltin(tflite::BuiltinOperator op, const TfLiteRegistration* registration,
                  int version = 1);
  void AddBuiltin(tflite::BuiltinOperator op, const TfLiteRegistration* registration,
                  int min_version, int max_version);
  // Registers a copy of `registration` under `name` with code CUSTOM, the name and the version.
  void AddCustom(const char* name, const TfLiteRegistration* registration, int version = 1);
  void AddCustom(const char* name, const TfLiteRegistration* registration, int min_version,
                 int max_version);
  // Adds every kernel of `other`, replacing kernels of the same operator and version.
  void AddAll(const MutableOpResolver& other);

 private:
  // std::map nodes never move, so registrations (and the custom names they point at) stay put.
  std::map<std::pair<int, int>, TfLiteRegistration> builtins_;
  std::map<std::pair<std::string, int>, TfLiteRegistration> customs_;
};

}  // namespace tflite

#endif  // TENSORFLOW_LITE_MUTABLE_OP_RESOLVER_H_
