// Reads arbitrary text as the "map:" form of a map variable. Whatever it accepts must print back,
// in the same form, to text that decodes to the same entries and key name.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/log/check.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "absl/strings/string_view.h"
#include "stats/io/internal/exported_map.h"

namespace {

bool SameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view text(reinterpret_cast<const char*>(data), size);
  std::string key_name;
  const auto decoded = ExportedMap::Decode(text, &key_name);
  if (decoded == nullptr) return 0;

  std::string printed = absl::StrCat("map:", key_name, " ");
  for (const auto& [key, value] : *decoded) {
    absl::StrAppendFormat(&printed, "%s:%.17g ", key, value);
  }
  std::string key_name_again;
  const auto again = ExportedMap::Decode(printed, &key_name_again);
  CHECK(again != nullptr) << printed;
  CHECK_EQ(key_name_again, key_name);
  CHECK_EQ(again->size(), decoded->size());
  for (const auto& [key, value] : *decoded) {
    const auto it = again->find(key);
    CHECK(it != again->end()) << key;
    CHECK(SameValue(it->second, value)) << key;
  }
  return 0;
}
