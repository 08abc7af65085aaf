#include "platform/json.h"

#include "absl/status/status.h"
#include "absl/strings/escaping.h"
#include "absl/strings/str_cat.h"
#include "google/protobuf/util/json_util.h"

absl::StatusOr<google::protobuf::Value> NVOJSONObjectWithData(absl::string_view text) {
  google::protobuf::Value value;
  google::protobuf::util::JsonParseOptions options;
  google::protobuf::util::Status status = google::protobuf::util::JsonStringToMessage(
      google::protobuf::StringPiece(text.data(), text.size()), &value, options);
  if (!status.ok()) {
    return absl::InvalidArgumentError(absl::StrCat("not valid JSON: ", status.message().as_string()));
  }
  return value;
}

const google::protobuf::Value* NVOJSONMember(const google::protobuf::Value& value,
                                             absl::string_view key) {
  if (value.kind_case() != google::protobuf::Value::kStructValue) return nullptr;
  const auto& fields = value.struct_value().fields();
  auto it = fields.find(std::string(key));
  return it != fields.end() ? &it->second : nullptr;
}

std::optional<std::string> NVOBase64Decode(absl::string_view text) {
  // Strict: only the one canonical encoding of some bytes is accepted (padding present, no stray
  // characters, zero bits below the last whole byte), which is what re-encoding gives back.
  std::string out;
  if (!absl::Base64Unescape(text, &out) || absl::Base64Escape(out) != text) return std::nullopt;
  return out;
}

std::string NVOBase64Encode(absl::string_view data) { return absl::Base64Escape(data); }
