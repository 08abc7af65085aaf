/*
 * Converts a device target between three forms: colon-separated text, a flatbuffer TargetDef
 * table, and the Target value with its text form. Each Target is built by the private constructor
 * through FromParts, FromString or FromDef. FromString validates the inference type through
 * ParseInferenceType, while FromDef casts the stored byte unchecked, and InferenceTypeString
 * prints such values as "unknown". Equality against a table reads its strings through FieldText
 * exactly as FromDef does, so comparing with a table and comparing with FromDef of it agree.
 */
#include "quillmere/device/inference/target.h"

#include <string>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "util/task/status_builder.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

// A string field of a table as `Target` reads it: absent is empty.
absl::string_view FieldText(const flatbuffers::String* text) {
  // The view takes its length from the flatbuffer string instead of scanning for a terminator; an
  // absent field and an empty string read the same.
  return text == nullptr ? absl::string_view() : absl::string_view(text->c_str(), text->size());
}

}  // namespace

const char* InferenceTypeString(InferenceType type) {
  switch (type) {
    case InferenceType::kFloat:
      return "float";
    case InferenceType::kFixed:
      return "fixed";
    case InferenceType::kMixed:
      return "mixed";
    case InferenceType::kFloat16:
      return "float16";
    // Covers byte values outside the four enumerators, such as 4 read from a file.
    default:
      return "unknown";
  }
}

absl::StatusOr<InferenceType> ParseInferenceType(absl::string_view text) {
  if (text == "float") return InferenceType::kFloat;
  // Three spellings map to kFixed, but InferenceTypeString prints it only as "fixed", so "quint"
  // does not keep its spelling through a round trip.
  if (text == "fixed" || text == "quint" || text == "quint8") return InferenceType::kFixed;
  if (text == "mixed") return InferenceType::kMixed;
  if (text == "float16") return InferenceType::kFloat16;
  // The comparisons are exact, so "FIXED" ends here.
  return util::InvalidArgumentErrorBuilder()
         << "Invalid inference type '" << text << "'; expected fixed|float|mixed";
}

Target::Target(std::string device_type, std::string device_arch, InferenceType inference_type)
    : device_type_(std::move(device_type)),
      device_arch_(std::move(device_arch)),
      inference_type_(inference_type) {}

Target Target::FromParts(std::string device_type, std::string device_arch,
                         InferenceType inference_type) {
  return Target(std::move(device_type), std::move(device_arch), inference_type);
}

absl::StatusOr<Target> Target::FromString(absl::string_view text) {
  // SkipEmpty makes "a::b:fixed" three pieces and both "" and ":::" zero pieces; the pieces are
  // views into text.
  const std::vector<absl::string_view> pieces = absl::StrSplit(text, ':', absl::SkipEmpty());
  // "a:b:c:fixed" fails here with four pieces before its type is parsed.
  if (pieces.size() != 3) {
    return util::InvalidArgumentErrorBuilder()
           << "Target not valid; expect device_type:device_arch:inference_type, got '" << text
           << "'";
  }
  absl::StatusOr<InferenceType> inference_type = ParseInferenceType(pieces[2]);
  // The parse error passes through with its code and message unchanged.
  if (!inference_type.ok()) return util::StatusBuilder(inference_type.status());
  // The first two views are copied into owned strings before the Target is built.
  return Target(std::string(pieces[0]), std::string(pieces[1]), *inference_type);
}

absl::StatusOr<Target> Target::FromDef(const TargetDef* def) {
  // Only a missing table fails; absent fields within a present table read as empty strings and
  // type 0.
  if (def == nullptr) return util::InvalidArgumentErrorBuilder() << "No target specified";
  return Target(std::string(FieldText(def->device_type())),
                std::string(FieldText(def->device_arch())),
                static_cast<InferenceType>(def->inference_type()));
}

bool Target::Equal(const Target& a, const Target& b) {
  return a.device_type_ == b.device_type_ && a.device_arch_ == b.device_arch_ &&
         a.inference_type_ == b.inference_type_;
}

bool Target::Equal(const Target& target, const TargetDef* def) {
  // A missing table never equals any target.
  if (def == nullptr) return false;
  // Each std::string is compared with a view of the table's string, so no string is built for the
  // comparison.
  return target.device_type_ == FieldText(def->device_type()) &&
         target.device_arch_ == FieldText(def->device_arch()) &&
         target.inference_type_ == static_cast<InferenceType>(def->inference_type());
}

std::string Target::ToString() const {
  // A target from an empty table prints "::float", which FromString reads as a single piece and
  // rejects.
  return absl::StrCat(device_type_, ":", device_arch_, ":", InferenceTypeString(inference_type_));
}

std::ostream& operator<<(std::ostream& os, InferenceType type) {
  return os << InferenceTypeString(type);
}

std::ostream& operator<<(std::ostream& os, const Target& target) {
  return os << target.ToString();
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
