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

namespace {

int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::optional<std::string> NVOBase64Decode(absl::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int padding = 0;
    if (last && text[i + 3] == '=') padding = text[i + 2] == '=' ? 2 : 1;
    uint32_t bits = 0;
    for (int j = 0; j < 4 - padding; ++j) {
      const int digit = Base64Digit(text[i + j]);
      if (digit < 0) return std::nullopt;
      bits = (bits << 6) | static_cast<uint32_t>(digit);
    }
    bits <<= 6 * padding;
    // Bits below the last whole byte must be zero, so every text decodes from one encoding only.
    if ((padding == 1 && (bits & 0xFF) != 0) || (padding == 2 && (bits & 0xFFFF) != 0)) {
      return std::nullopt;
    }
    out.push_back(static_cast<char>(bits >> 16));
    if (padding < 2) out.push_back(static_cast<char>((bits >> 8) & 0xFF));
    if (padding < 1) out.push_back(static_cast<char>(bits & 0xFF));
  }
  return out;
}

std::string NVOBase64Encode(absl::string_view data) { return absl::Base64Escape(data); }
