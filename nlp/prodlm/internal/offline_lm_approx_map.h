// The phrase decoder's n-gram language model, read in place from a language-model image inside a
// dictionary package. For each new word the decoder asks for the longest stored n-gram that ends
// with it and gets the matched order and the decoded value; backoff penalties are its own business.
//
//   bool ok;
//   uint64_t bytes_read;
//   OfflineLMApproxMap lm(image, size, /*padding_factor=*/8, &ok, &bytes_read);
//   int order;
//   float value;
//   if (ok && lm.LookupWithBackoff(ids, n, &order, &value)) ...
//
// Image (little-endian): "SANDOM00", subtype code 0x0000000100000000, uint64 metadata size S, S
// bytes of serialized ProdLMMetaData, int32 maximum order, padding over 28 + S, then a structured
// approximate-map container whose map is opened as an affix map (a suffix map for the reverse
// direction). Stored values are quantised codes in their low 32 bits, decoded with one
// EqualSizeBinQuantizer per order (nbits and maxvalue of the metadata).
//
// The image is outside data: every problem is logged at ERROR with the name of the check it fails,
// `*ok` becomes false and the model answers every lookup false, with empty metadata and an empty
// fingerprint name. The image is not copied and must outlive the model unchanged.
// Thread-safety: after construction every operation is const and may run on any thread; lookups
// allocate nothing.
#ifndef NLP_PRODLM_INTERNAL_OFFLINE_LM_APPROX_MAP_H_
#define NLP_PRODLM_INTERNAL_OFFLINE_LM_APPROX_MAP_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nlp/approx_map/internal/structured_map.h"
#include "nlp/approx_map/public/input_reader.h"
#include "nlp/common/internal/quantizer.h"
#include "nlp/prodlm/internal/prod_lm_metadata.pb.h"

class OfflineLMApproxMap {
 public:
  using Map = nlp::StructuredMap<uint32_t, uint64_t, nlp::OfflineNGramHash>;

  // "SANDOM00" read as a little-endian uint64.
  static constexpr uint64_t kApproxMapLMFileCode = 0x30304D4F444E4153ULL;
  static constexpr uint64_t kDefaultSubTypeCode = 0x0000000100000000ULL;

  // Opens the model over `size` bytes at `image` (null reads as empty). `*ok` tells whether the
  // image loaded; `*bytes_read` is the number of bytes consumed, up to the failure if any.
  OfflineLMApproxMap(void* image, uint64_t size, int padding_factor, bool* ok,
                     uint64_t* bytes_read);
  OfflineLMApproxMap(const OfflineLMApproxMap&) = delete;
  OfflineLMApproxMap& operator=(const OfflineLMApproxMap&) = delete;
  ~OfflineLMApproxMap();

  // `ids` is a window of n word ids, oldest first. False for n above the maximum order or
  // below 1, leaving the outputs untouched.
  // The stored value of the whole n-gram.
  bool Lookup(const uint32_t* ids, int n, uint64_t* value) const;
  // The stored value of the longest stored n-gram that ends the window, and its order (0 when
  // even the newest word is not stored; the result is then false).
  bool LookupWithBackoff(const uint32_t* ids, int n, int* matched_order, uint64_t* value) const;
  // The same with the value decoded; a stored code above its order's largest code is a miss.
  bool Lookup(const uint32_t* ids, int n, float* value) const;
  bool LookupWithBackoff(const uint32_t* ids, int n, int* matched_order, float* value) const;

  // The word-fingerprint function the metadata names ("Thumbprint"), or "" when it names none or
  // cannot be parsed.
  std::string GetVocabFingerprintingName() const;

  const ProdLMMetaData& metadata() const { return metadata_; }
  int max_order() const { return max_order_; }

 private:
  bool Load(nlp::approx_map::InputReader* reader, int padding_factor);
  bool LoadHeader(nlp::approx_map::InputReader* reader, int padding_factor);
  bool MakeQuantizers();
  // Decodes the low 32 bits of `stored` with the quantizer of `order`.
  bool Decode(uint64_t stored, int order, float* value) const;

  ProdLMMetaData metadata_;
  int32_t max_order_ = 0;
  std::unique_ptr<Map> map_;
  // Index order - 1.
  std::vector<std::unique_ptr<EqualSizeBinQuantizer>> quantizers_;
};

#endif  // NLP_PRODLM_INTERNAL_OFFLINE_LM_APPROX_MAP_H_
