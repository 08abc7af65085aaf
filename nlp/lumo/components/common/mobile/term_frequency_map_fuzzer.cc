// Reads arbitrary text as a term-frequency map. Pairs read must have positive, non-increasing
// counts, and the terms reader must add terms only on success.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "absl/log/check.h"
#include "nlp/lumo/components/common/mobile/term_frequency_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::pair<std::string, int64_t>> pairs;
  const bool ok = nlp_lumo::mobile::ReadTermFrequencyMap(text, &pairs);
  for (size_t i = 0; i < pairs.size(); ++i) {
    CHECK_GT(pairs[i].second, 0);
    if (i > 0) CHECK_LE(pairs[i].second, pairs[i - 1].second);
  }
  std::vector<std::string> terms;
  CHECK_EQ(nlp_lumo::mobile::ReadTermsFromTermFrequencyMap(text, &terms), ok);
  CHECK_EQ(terms.size(), ok ? pairs.size() : 0u);
  return 0;
}
