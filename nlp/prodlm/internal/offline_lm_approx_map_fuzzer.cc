// Opens arbitrary bytes as a language-model image and looks word windows up in it. The first byte
// picks the padding factor (odd: 8, even: 1); the image follows in an 8-aligned block read in
// place. A model that fails to open must answer every lookup false.
#include <stddef.h>
#include <stdint.h>

#include <cstring>
#include <vector>

#include "absl/log/check.h"
#include "nlp/prodlm/internal/offline_lm_approx_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int p = (data[0] & 1) ? 8 : 1;
  std::vector<uint64_t> block((size - 1 + 7) / 8);
  if (size > 1) std::memcpy(block.data(), data + 1, size - 1);
  bool ok = false;
  uint64_t bytes_read = 0;
  OfflineLMApproxMap lm(block.data(), size - 1, p, &ok, &bytes_read);
  CHECK_LE(bytes_read, size - 1);
  lm.GetVocabFingerprintingName();
  std::vector<uint32_t> ids(34);
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = i < size ? data[i] : static_cast<uint32_t>(i);
  for (int n = 0; n <= 33; ++n) {
    int order = -1;
    uint64_t value = 0;
    float decoded = 0;
    const bool found = lm.LookupWithBackoff(ids.data(), n, &order, &value);
    CHECK(ok || !found);
    if (found) CHECK(order >= 1 && order <= n);
    lm.LookupWithBackoff(ids.data(), n, &order, &decoded);
    CHECK(ok || !lm.Lookup(ids.data(), n, &value));
    lm.Lookup(ids.data(), n, &decoded);
  }
  return 0;
}
