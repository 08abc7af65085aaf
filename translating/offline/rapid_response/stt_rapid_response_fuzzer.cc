// Parses any bytes as sentence rules: creation fails with a status or gives rules whose lookups
// behave.
#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/log/check.h"
#include "translating/offline/rapid_response/stt_rapid_response.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto rules = translating::offline::STTRapidResponse::Create(bytes);
  if (!rules.ok()) {
    CHECK(rules.status().code() == absl::StatusCode::kInvalidArgument);
    return 0;
  }
  std::string target = "unchanged";
  if (!(*rules)->ApplyRules(bytes, &target)) CHECK_EQ(target, "unchanged");
  (*rules)->ApplyRules("", &target);
  return 0;
}
