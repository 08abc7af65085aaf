// Feeds arbitrary bytes to the word-id map as its vocabulary description.
#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/log/check.h"
#include "nlp/common/internal/wordid_simple_fingerprint_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string spec(reinterpret_cast<const char*>(data), size);
  nlp::WordIdSimpleFingerprintMap map;
  if (map.Initialize(spec)) {
    // Initialize refuses widths whose mask is at most 4 and widths above 32, so any description it
    // accepts must fall in 3 to 32.
    CHECK(map.num_bits() >= 3 && map.num_bits() <= 32) << map.num_bits();
    const uint32_t id = map.WordToId(spec);
    CHECK_GE(id, 5u);
    // At 32 bits the mask already spans every uint32_t, so the bound is checked only for narrower
    // widths.
    CHECK(map.num_bits() == 32 || id < (uint64_t{1} << map.num_bits())) << id;
  }
  return 0;
}
