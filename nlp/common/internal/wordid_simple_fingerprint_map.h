// `WordIdSimpleFingerprintMap`: word ids made from `varok::base::Thumbprint` of the word's bytes,
// the way the n-gram store made its ids, so no word list is needed. The description is a
// serialized `nlp::FingerprintVocabInfoProtocol`: `num_bits` (3 to 32) sets the id width,
// `map_digits` masks the digits of words with two or more digits, and `fingerprint_function` must
// be "Thumbprint". Ids 0 to 4 are reserved (the language model uses 0 for the sentence start and
// 1 for the sentence end); word ids run from 5 to 2^num_bits - 1.
//
//   WordIdSimpleFingerprintMap map(metadata.fingerprint_vocabinfo());
//   uint32_t id = map.WordToId("abc");  // 243400856 with 31 bits
//
// An initialised map is read-only; `WordToId` may run on any thread.
#ifndef NLP_COMMON_INTERNAL_WORDID_SIMPLE_FINGERPRINT_MAP_H_
#define NLP_COMMON_INTERNAL_WORDID_SIMPLE_FINGERPRINT_MAP_H_

#include <cstdint>
#include <string>

#include "absl/strings/string_view.h"
#include "nlp/common/internal/word_id_map_base.h"

namespace nlp {

class WordIdSimpleFingerprintMap : public WordIdMapBase {
 public:
  // An uninitialised map; call `Initialize` before `WordToId`.
  WordIdSimpleFingerprintMap() = default;
  // Stops the process ("Initialization failed.") when the description is unusable. Callers that
  // take the description from outside check it with `Initialize` first.
  explicit WordIdSimpleFingerprintMap(const std::string& spec);
  ~WordIdSimpleFingerprintMap() override = default;

  bool Initialize(const std::string& spec) override;
  uint32_t WordToId(const std::string& word) override;

  // The word with every ASCII digit replaced by '#', or the word itself when it has fewer than
  // two digits.
  std::string MapDigits(absl::string_view word) const;

  int32_t num_bits() const { return num_bits_; }
  bool map_digits() const { return map_digits_; }

 private:
  bool map_digits_ = true;
  int32_t num_bits_ = 0;
  uint32_t id_mask_ = 0;
};

}  // namespace nlp

#endif  // NLP_COMMON_INTERNAL_WORDID_SIMPLE_FINGERPRINT_MAP_H_
