// The postprocessor of every target language that has no postprocessor of its own, whatever its
// script: the European languages, Hebrew, Turkish, Vietnamese and the rest. On top of the base
// passes it
//   - rebuilds the text from the tokens' matching strings (empty tokens disappear),
//   - capitalises the first word of each sentence when the source sentence did not begin with a
//     lower-case letter (by the target language's casing rules: "istanbul" gives "İstanbul" in
//     Turkish), and turns the byline marker "#--#" into "--",
//   - maps the Romanian cedilla letters ş ţ Ş Ţ to their comma-below forms ș ț Ș Ț,
//   - attaches the English negation "n't" to the auxiliary before it ("do n't" gives "don't").
//
//   nlp::legacy_postproc::LatinPostProcessor post(i18n::languages::FRENCH);
//   PreProcText text("le chat . il dort .");
//   post.PostProcess(i18n::languages::FRENCH, "The cat.", false, false, &text);
//   text.GetRawString(" ", "\n");  // Le chat. Il dort.
//
// Thread-safety: every operation is const; one postprocessor serves all threads.
#ifndef NLP_POSTPROC_LEGACY_LATIN_POSTPROCESSING_H_
#define NLP_POSTPROC_LEGACY_LATIN_POSTPROCESSING_H_

#include <string>
#include <vector>

#include "nlp/postproc/legacy/postprocessing.h"

namespace nlp {
namespace legacy_postproc {

// What every byline marker becomes after true-casing.
extern const char kTrueBylineEndToken[];  // "--"

class LatinPostProcessor : public BasePostProcessor {
 public:
  explicit LatinPostProcessor(Language language) : BasePostProcessor(language) {}

  // Every raw string becomes its matching string; spacing flags return to their defaults and
  // empty tokens are dropped.
  void RemoveSuffixes(PreProcText* text) const override;
  // Title-cases the first word of every unit that is not a lone punctuation mark, and the first
  // such word after ".", "!", "?" and "#--#", unless the text is a partial sentence or the
  // source begins with a lower-case letter. Then replaces every "#--#" by "--". Rebuilds the text
  // as RemoveSuffixes does.
  void SelectiveTrueCase(absl::string_view source_text, bool is_partial_sentence,
                         bool is_title_or_headline, PreProcText* text) const override;
  void SelectiveTitleCase(absl::string_view source_text, bool is_partial_sentence,
                          bool is_title_or_headline, PreProcText* text) const override;
  // Romanian only: ş Ş ţ Ţ become ș Ș ț Ț.
  void MapCharactersInToken(const Language& language, std::string* s) const override;
  void MergeCompoundParts(Language language, PreProcText* text) const override;
  // English only: a token "n't" (ASCII apostrophe, any case) attaches the auxiliary before it.
  void MergeContractions(Language language, PreProcText* text) const override;

 private:
  // Title-cases the sentence-initial words of `words` in place.
  void ToTitleFirstCharOfSentence(std::vector<std::string>* words) const;
};

}  // namespace legacy_postproc
}  // namespace nlp

#endif  // NLP_POSTPROC_LEGACY_LATIN_POSTPROCESSING_H_
