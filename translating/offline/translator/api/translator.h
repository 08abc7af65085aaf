// The second-generation offline neural translator of a dictionary package.
//
// Stand-in: the translator is not built yet. No translator can be created, and one supports no
// language pair. What the dictionary path calls on a translator is virtual, so tests can put one
// of their own in its place.
#ifndef TRANSLATING_OFFLINE_TRANSLATOR_API_TRANSLATOR_H_
#define TRANSLATING_OFFLINE_TRANSLATOR_API_TRANSLATOR_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "translating/offline/translator/base/translate_instance.h"

namespace translating {
namespace offline {
namespace translator {

class Translator {
 public:
  Translator(const Translator&) = delete;
  Translator& operator=(const Translator&) = delete;
  virtual ~Translator();

  // Whether the loaded models cover the pair of normalised codes; always false here.
  virtual bool IsLanguagePairSupported(absl::string_view source, absl::string_view target) const;
  // Translates a batch of sentences: one result per sentence, in order, or an error status.
  // UNIMPLEMENTED here.
  virtual absl::StatusOr<std::vector<base::TranslationResult>> Translate(
      absl::string_view source, absl::string_view target,
      absl::Span<const absl::string_view> sentences) const;

  // Turns the attention of a hypothesis (one row per output step, one entry per source position;
  // the last row and the last column belong to no word) into an alignment between words: one row
  // per source word, one entry per target word, each the attention summed over the two words'
  // subword block and divided by the target word's number of subwords. Words run from their start
  // to the next word's start. Does nothing when either list of starts is empty; otherwise replaces
  // `*alignment`. Never fails: a source word that starts at or past the end-of-sentence column, or
  // whose span is empty or out of range, ends the rows there; a target word whose span is empty or
  // out of range scores 0.0; a matrix with no rows or rows of unequal length gives no rows.
  static void InduceTokenAlignment(
      absl::Span<const int32_t> source_word_starts, absl::Span<const int32_t> target_word_starts,
      absl::Span<const std::vector<float>> atten_probs_from_decoded_seq,
      std::vector<std::vector<float>>* alignment);
  // Copies `target_tokens` to `*output`, replacing every token that contains "<unk>" whole by the
  // source token whose row of `alignment_probs` is strictly greatest (and positive) for it, the
  // earlier row on ties, or by "" when there is none. Rows past the last source token and entries
  // missing from short rows are not read. Returns whether any token held the marker.
  static bool ReplaceUnkTokens(absl::Span<const std::string> source_tokens,
                               absl::Span<const std::string> target_tokens,
                               absl::Span<const std::vector<float>> alignment_probs,
                               std::vector<std::string>* output);

 protected:
  // For the loaders' test doubles; the real translator comes through its factory.
  Translator() = default;
};

}  // namespace translator
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_API_TRANSLATOR_H_
