// `Target`: what an executable was built for: a device type (the registry name of the driver
// that runs it), a device architecture and a numeric mode (`InferenceType`).
//
// Its text form is "device_type:device_arch:inference_type", for example "tflite:cpu:fixed".
//
//   ASSIGN_OR_RETURN(Target target, Target::FromDef(executable->target()));
//   if (!Target::Equal(target, wanted)) ...
#ifndef QUILLMERE_DEVICE_INFERENCE_TARGET_H_
#define QUILLMERE_DEVICE_INFERENCE_TARGET_H_

#include <cstdint>
#include <ostream>
#include <string>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "quillmere/device/inference/pipeline_generated.h"

namespace quillmere {
namespace device {
namespace inference {

// The numeric mode of an executable. Stored in pipeline files (`TargetDef.inference_type`).
enum class InferenceType : uint8_t {
  kFloat = 0,
  kFixed = 1,
  kMixed = 2,
  kFloat16 = 3,
};

// "float", "fixed", "mixed" or "float16"; "unknown" for any other value.
const char* InferenceTypeString(InferenceType type);

// Parses "float", "fixed" (also "quint" and "quint8"), "mixed" or "float16", case-sensitively.
// INVALID_ARGUMENT "Invalid inference type '<text>'; expected fixed|float|mixed" otherwise.
absl::StatusOr<InferenceType> ParseInferenceType(absl::string_view text);

class Target {
 public:
  static Target FromParts(std::string device_type, std::string device_arch,
                          InferenceType inference_type);
  // Parses the text form; empty pieces between colons are dropped, so "a::b:fixed" reads as
  // (a, b, fixed). INVALID_ARGUMENT unless exactly three pieces remain and the third is an
  // inference type.
  static absl::StatusOr<Target> FromString(absl::string_view text);
  // The fields of a pipeline file's table, absent ones as "", "" and float. A null table fails
  // with INVALID_ARGUMENT "No target specified".
  static absl::StatusOr<Target> FromDef(const TargetDef* def);

  static bool Equal(const Target& a, const Target& b);
  // False for a null table; otherwise compares with the table's fields as `FromDef` reads them.
  static bool Equal(const Target& target, const TargetDef* def);

  const std::string& device_type() const { return device_type_; }
  const std::string& device_arch() const { return device_arch_; }
  InferenceType inference_type() const { return inference_type_; }

  std::string ToString() const;

 private:
  Target(std::string device_type, std::string device_arch, InferenceType inference_type);

  std::string device_type_;
  std::string device_arch_;
  InferenceType inference_type_;
};

// Write the texts above.
std::ostream& operator<<(std::ostream& os, InferenceType type);
std::ostream& operator<<(std::ostream& os, const Target& target);

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_TARGET_H_
