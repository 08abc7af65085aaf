// Fixtures of the phrase decoder.
//
// `LanguageModel` builds an in-memory n-gram store (`OfflineLMApproxMap`) from word n-grams and
// their values: words become ids the way the decoder's language-model feature makes them (31-bit
// fingerprints with digit masking), "<s>" and "</s>" become the reserved ids 0 and 1, values are
// quantised to 8 bits over 0 to 10 and stored in exact tables.
//
// The Spanish-to-English fixture: 21 phrase pairs with costs, TEXT options with a negative phrase
// weight and distortion weight, three language-model weights, order 2 and jump width 2, and a
// bigram English model that prefers "the white house" to "the house white", so that reordering
// and the language model decide:
//
//   auto lm = testing_phrase_decoder::FixtureLanguageModel();
//   LexiscopDecoder decoder(testing_phrase_decoder::FixtureOptions(lm->lm()));
//   decoder.Decode2(Tokens(words), FixtureCandidates(words), false);
//   // "la casa blanca es grande" -> "the white house is big"
#ifndef TESTING_PHRASE_DECODER_PHRASE_DECODER_FIXTURE_H_
#define TESTING_PHRASE_DECODER_PHRASE_DECODER_FIXTURE_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/string_view.h"
#include "nlp/lexiscop/decoder/decoder_options.pb.h"
#include "nlp/lexiscop/decoder/lexiscop_decoder.h"
#include "nlp/prodlm/internal/offline_lm_approx_map.h"
#include "testing/approx_map/approx_map_writer.h"

namespace testing_phrase_decoder {

// The language-model id of `word`: 0 for "<s>", 1 for "</s>", else its 31-bit fingerprint id.
uint32_t WordId(const std::string& word);

using WordNgrams = std::vector<std::pair<std::vector<std::string>, float>>;

class LanguageModel {
 public:
  // A store of order `max_order` holding `ngrams` (values 0 to 10) whose metadata names
  // `fingerprint_function` (none when empty).
  LanguageModel(int max_order, const WordNgrams& ngrams,
                const std::string& fingerprint_function = "Thumbprint");
  // The image bytes of a store of `ngrams`.
  static std::string Image(int max_order, const WordNgrams& ngrams,
                           const std::string& fingerprint_function = "Thumbprint");

  const OfflineLMApproxMap* lm() const { return lm_.get(); }
  // The value `value` as the store gives it back after quantisation.
  static float Quantized(float value);

 private:
  std::unique_ptr<testing_approx_map::AlignedImage> image_;
  std::unique_ptr<OfflineLMApproxMap> lm_;
};

struct PhrasePair {
  std::string source;
  std::string target;
  float cost;
};

// The Spanish-to-English pairs.
const std::vector<PhrasePair>& FixturePairs();
// The bigram English model of the fixture.
std::unique_ptr<LanguageModel> FixtureLanguageModel();
// Its image, as a package's version 1.1 language-model segment carries it (padding factor 8).
std::string FixtureLanguageModelImage();
// The stored options message: Spanish to English, one TEXT mode.
lexiscop::DecoderOptions FixtureOptionsMessage();
// The stored form "<length>:<message bytes>".
std::string FixtureOptionsText();
// The parsed options with `lm` as language model (may be null).
DecoderOptions FixtureOptions(const OfflineLMApproxMap* lm);
// The candidates of every fixture pair whose source words occur in `words` in order.
DecoderCandidateMap FixtureCandidates(const std::vector<std::string>& words);
// The tokens (i, words[i]); they view `words`.
std::vector<std::pair<int, absl::string_view>> Tokens(const std::vector<std::string>& words);
// The entries' targets joined by single spaces.
std::string JoinTargets(const std::vector<TranslationEntry>& entries);

}  // namespace testing_phrase_decoder

#endif  // TESTING_PHRASE_DECODER_PHRASE_DECODER_FIXTURE_H_
