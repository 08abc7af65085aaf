// The postprocessor of Japanese: the CJK spacing (no spaces between words) with the Japanese
// punctuation map ("," gives the ideographic comma U+3001, "." gives U+3002, the middle dot
// U+00B7 gives the katakana middle dot U+30FB).
//
//   nlp::legacy_postproc::JapanesePostProcessor post(i18n::languages::JAPANESE);
//   PreProcText text("これ は ペン です .");
//   post.PostProcess(i18n::languages::JAPANESE, "", false, false, &text);
//   text.GetRawString(" ", "\n");  // これはペンです。
//
// The component "JapanesePostprocessor" holds one for the language of its options.
//
// Thread-safety: every operation is const; one postprocessor serves all threads.
#ifndef NLP_POSTPROC_LEGACY_JAPANESE_POSTPROCESSING_H_
#define NLP_POSTPROC_LEGACY_JAPANESE_POSTPROCESSING_H_

#include <memory>

#include "nlp/postproc/legacy/cjk_postprocessing.h"
#include "nlp/postproc/legacy/postproc_component.h"

namespace nlp {
namespace legacy_postproc {

class JapanesePostProcessor : public CJKPostProcessor {
 public:
  explicit JapanesePostProcessor(Language language);
};

}  // namespace legacy_postproc

// The component "JapanesePostprocessor".
class JapanesePostprocessor : public LanguagePostprocComponent {
 protected:
  std::unique_ptr<legacy_postproc::BasePostProcessor> NewPostProcessor(
      i18n::languages::Language language) const override;
};

}  // namespace nlp

#endif  // NLP_POSTPROC_LEGACY_JAPANESE_POSTPROCESSING_H_
