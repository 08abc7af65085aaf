// The n-gram language model of the phrase-based decoder, read in place from a dictionary package.
//
// Stand-in: the approximate-map storage is not built yet, so every image is refused (`*ok` is
// false) and the model holds nothing.
#ifndef NLP_PRODLM_INTERNAL_OFFLINE_LM_APPROX_MAP_H_
#define NLP_PRODLM_INTERNAL_OFFLINE_LM_APPROX_MAP_H_

#include <cstdint>
#include <string>

class OfflineLMApproxMap {
 public:
  // Opens the model image of `size` bytes at `data` without copying it. `*ok` tells whether the
  // image is well-formed and `*bytes_used` how many bytes it occupied (0 here).
  OfflineLMApproxMap(void* data, uint64_t size, int padding_factor, bool* ok,
                     uint64_t* bytes_used);
  OfflineLMApproxMap(const OfflineLMApproxMap&) = delete;
  OfflineLMApproxMap& operator=(const OfflineLMApproxMap&) = delete;
  ~OfflineLMApproxMap();

  // The name of the vocabulary fingerprint function recorded in the model; empty when none.
  std::string GetVocabFingerprintingName() const { return std::string(); }
};

#endif  // NLP_PRODLM_INTERNAL_OFFLINE_LM_APPROX_MAP_H_
