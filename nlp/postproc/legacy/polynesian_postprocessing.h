// The postprocessor of Hawaiian and Samoan: the Latin rules, and an ASCII apostrophe before a
// vowel becomes the ʻokina (U+02BB): "ha'aha'a" gives "haʻahaʻa". A word-initial apostrophe
// becomes one only when the resulting word, with ASCII letters lower-cased, is on the language's
// list of ʻokina-initial words ("'ohana" gives "ʻohana", "'apple" stays); other languages have
// no list, and using the postprocessor for one is logged as an error.
//
// No language is mapped to this postprocessor by the selector; the component
// "PolynesianPostprocessor" is created from an explicit spec.
//
// Thread-safety: every operation is const; the lists are built once, on first use, and then
// only read.
#ifndef NLP_POSTPROC_LEGACY_POLYNESIAN_POSTPROCESSING_H_
#define NLP_POSTPROC_LEGACY_POLYNESIAN_POSTPROCESSING_H_

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "absl/strings/string_view.h"
#include "nlp/postproc/legacy/latin_postprocessing.h"
#include "nlp/postproc/legacy/postproc_component.h"

namespace nlp {
namespace legacy_postproc {

class PolynesianPostProcessor : public LatinPostProcessor {
 public:
  using Whitelist = std::set<absl::string_view, std::less<>>;

  explicit PolynesianPostProcessor(Language language) : LatinPostProcessor(language) {}

  // Both strings of `token` become NormalizeApostrophesToOkinas of its output string. True.
  bool FinishPostProcessing(::Token* token) const override;
  // `word` with apostrophes turned into ʻokinas as the file comment says.
  std::string NormalizeApostrophesToOkinas(const std::string& word) const;
  // The ʻokina-initial words of the language: Hawaiian, Samoan, or (logged as an error) none.
  const Whitelist& GetWhitelist() const;
};

}  // namespace legacy_postproc

// The component "PolynesianPostprocessor".
class PolynesianPostprocessor : public LanguagePostprocComponent {
 protected:
  std::unique_ptr<legacy_postproc::BasePostProcessor> NewPostProcessor(
      i18n::languages::Language language) const override;
};

}  // namespace nlp

#endif  // NLP_POSTPROC_LEGACY_POLYNESIAN_POSTPROCESSING_H_
