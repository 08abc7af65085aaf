// The postprocessor of Kazakh: the Latin rules, and straight double quotes become angle quotes,
// « and » in turn within each unit.
//
// The component "KazakhPostprocessor" holds one for the language of its options.
//
// Thread-safety: every operation is const; one postprocessor serves all threads.
#ifndef NLP_POSTPROC_LEGACY_KAZAKH_POSTPROCESSING_H_
#define NLP_POSTPROC_LEGACY_KAZAKH_POSTPROCESSING_H_

#include <memory>

#include "nlp/postproc/legacy/latin_postprocessing.h"
#include "nlp/postproc/legacy/postproc_component.h"

namespace nlp {
namespace legacy_postproc {

class KazakhPostProcessor : public LatinPostProcessor {
 public:
  static constexpr char kUTF8LeftDoubleAngleQuotation[] = "\u00AB";
  static constexpr char kUTF8RightDoubleAngleQuotation[] = "\u00BB";
  static constexpr char kASCIIQuotation[] = "\"";

  explicit KazakhPostProcessor(Language language) : LatinPostProcessor(language) {}

  // Every token that is exactly a straight double quote becomes « (even count so far in the
  // unit) or » (odd), both strings; FinishPostProcessing runs on every token. True.
  bool Finish(PreProcText* text) const override;
};

}  // namespace legacy_postproc

// The component "KazakhPostprocessor".
class KazakhPostprocessor : public LanguagePostprocComponent {
 protected:
  std::unique_ptr<legacy_postproc::BasePostProcessor> NewPostProcessor(
      i18n::languages::Language language) const override;
};

}  // namespace nlp

#endif  // NLP_POSTPROC_LEGACY_KAZAKH_POSTPROCESSING_H_
