// Fuzz target: JSON and base64 texts as model profiles, rule defaults, remote configuration and
// user-defaults files bring them in. JSON either fails or gives a value whose object members can
// be looked up; strict base64 either fails or decodes to bytes that encode back to the same text;
// a user-defaults file of any contents reads without failing and takes a new value.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/log/check.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "platform/file_manager.h"
#include "platform/json.h"
#include "platform/user_defaults.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view input(reinterpret_cast<const char*>(data), size);

  absl::StatusOr<google::protobuf::Value> value = NVOJSONObjectWithData(input);
  if (value.ok()) {
    if (value->kind_case() == google::protobuf::Value::kStructValue) {
      for (const auto& [key, member] : value->struct_value().fields()) {
        CHECK(NVOJSONMember(*value, key) != nullptr);
      }
    } else {
      CHECK(NVOJSONMember(*value, "PKG_HIGH") == nullptr);
    }
  }

  if (std::optional<std::string> decoded = NVOBase64Decode(input)) {
    CHECK_EQ(NVOBase64Encode(*decoded), input);
  }

  static const std::string path = absl::StrCat("/tmp/nvo_json_fuzzer_", getpid(), ".json");
  CHECK(NVOFileManager::writeData(input, path, /*atomically=*/false, nullptr));
  {
    VPUUserDefaults defaults(path);
    defaults.objectForKey("k");
    defaults.setObject("v", "k");
    CHECK(defaults.objectForKey("k") == "v");
  }
  NVOFileManager::removeItemIfExistsAtURL(path, nullptr);
  return 0;
}
