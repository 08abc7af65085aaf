// Rapid-response rules come from model packages: parsing and matching must cope with any bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/strings/string_view.h"
#include "nlp/plenk/translit/api/transliterate_rapid_response.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto rules = translit::api::CreateRapidResponse(bytes);
  if (!rules.ok()) return 0;
  // Probe with a prefix of the input as the word.
  std::string out;
  (*rules)->ApplyRules(bytes.substr(0, size / 2), &out);
  (*rules)->ApplyRules("", &out);
  return 0;
}
