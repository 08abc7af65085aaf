// The postprocessor of languages written with the danda (Bengali, Hindi, Nepali, Oriya,
// Sanskrit): the Latin rules, and a token that is a full stop becomes the danda "।". Marathi
// keeps the full stop. Only whole tokens change: "3.5" stays.
//
// The component "DandaPostprocessor" holds one for the language of its options.
//
// Thread-safety: every operation is const; one postprocessor serves all threads.
#ifndef NLP_POSTPROC_LEGACY_DANDA_POSTPROCESSING_H_
#define NLP_POSTPROC_LEGACY_DANDA_POSTPROCESSING_H_

#include <memory>

#include "nlp/postproc/legacy/latin_postprocessing.h"
#include "nlp/postproc/legacy/postproc_component.h"

namespace nlp {
namespace legacy_postproc {

class DandaPostProcessor : public LatinPostProcessor {
 public:
  explicit DandaPostProcessor(Language language);
};

}  // namespace legacy_postproc

// The component "DandaPostprocessor".
class DandaPostprocessor : public LanguagePostprocComponent {
 protected:
  std::unique_ptr<legacy_postproc::BasePostProcessor> NewPostProcessor(
      i18n::languages::Language language) const override;
};

}  // namespace nlp

#endif  // NLP_POSTPROC_LEGACY_DANDA_POSTPROCESSING_H_
