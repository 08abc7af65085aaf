// Loads arbitrary bytes as a string-keyed approximate map with padding factors 1 and 8. A load
// must stay inside the bytes; a map that loads must answer look-ups with values its value table
// holds.
#include <stddef.h>
#include <stdint.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "nlp/approx_map/public/approx_map.h"

namespace {

using ClusterMap = nlp::ApproxMap<std::string, int64_t, nlp::StringApproxMapHash>;

void Fuzz(const char* bytes, size_t size, int padding_factor) {
  uint64_t loaded = 0;
  std::unique_ptr<ClusterMap> map(ClusterMap::GetApproxMap(bytes, size, &loaded, padding_factor));
  CHECK_LE(loaded, size);
  if (map == nullptr) return;
  for (const char* word : {"", "a", "house", "tree", "big dog"}) {
    int64_t value = 0;
    if (!map->GetValue(word, &value)) continue;
    uint64_t code = 0;
    CHECK(map->value_table()->ValueToCode(value, &code)) << "value outside the value table";
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An 8-aligned copy, as a mapped file would be.
  std::vector<uint64_t> aligned(size / 8 + 1);
  if (size > 0) std::memcpy(aligned.data(), data, size);
  const char* bytes = reinterpret_cast<const char*>(aligned.data());
  Fuzz(bytes, size, 1);
  Fuzz(bytes, size, 8);
  return 0;
}
