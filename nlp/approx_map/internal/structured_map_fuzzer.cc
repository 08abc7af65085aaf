// Loads arbitrary bytes as a structured-map container image and looks keys up in it. The first
// byte picks the padding factor (bit 0: 8 or 1) and whether the constraint bits 1 and 2 replace
// the stored one (bit 3); the image follows in an 8-aligned block read in place.
#include <stddef.h>
#include <stdint.h>

#include <cstring>
#include <memory>
#include <vector>

#include "absl/log/check.h"
#include "nlp/approx_map/internal/structured_map.h"
#include "nlp/approx_map/public/mem_reader.h"

namespace {

using Map = nlp::StructuredMap<uint32_t, uint64_t, nlp::OfflineNGramHash>;

void LookUp(const Map& map, const uint32_t* items, int n) {
  uint64_t value = 0;
  uint64_t values[nlp::ApproxContainer::kMaxKeyLen];
  int length = -1;
  map.GetValue(items, n, &value);
  map.GetLongestAffix(items, n, &value, &length);
  if (map.GetAllAffixes(items, n, values, &length)) {
    CHECK(length >= 1 && length <= map.max_key_len());
  }
  for (int known = 0; known < 3; ++known) {
    map.GetExtension(items, n, known, &value);
    if (map.GetLongestExtension(items, n, known, &value, &length)) {
      CHECK(length > known && length <= map.max_key_len() && length <= n);
    }
  }
  if (auto* bounded = dynamic_cast<const nlp::BoundedMap<uint32_t, uint64_t, nlp::OfflineNGramHash,
                                                         nlp::ForwardIter>*>(&map)) {
    bounded->GetLongestExtensions(items, n, 1, &value, &length);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int p = (data[0] & 1) ? 8 : 1;
  const int constraint = (data[0] >> 1) & 3;
  const bool override_constraint = (data[0] & 8) != 0;
  std::vector<uint64_t> block((size - 1 + 7) / 8);
  if (size > 1) std::memcpy(block.data(), data + 1, size - 1);
  nlp::approx_map::MemReader reader(block.data(), size - 1);
  std::unique_ptr<Map> map(Map::GetStructuredMap(&reader, p, constraint, override_constraint));
  CHECK_LE(reader.GetNumLoadedBytes(), size - 1);
  if (map == nullptr) return 0;
  // Keys from the input's bytes, then small ids, of every length 0 to 33.
  std::vector<uint32_t> items(33);
  for (size_t i = 0; i < items.size(); ++i) items[i] = i < size ? data[i] : static_cast<uint32_t>(i);
  for (int n = 0; n <= 33; ++n) LookUp(*map, items.data(), n);
  return 0;
}
