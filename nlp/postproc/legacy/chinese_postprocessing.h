// The postprocessor of Chinese (simplified and traditional, and the creoles the selector sends
// here). Words are not separated by spaces; ASCII punctuation becomes full-width ("," gives
// U+FF0C, "." gives U+3002); straight double quotes become curly ones, opening and closing in
// turn within each unit, and take no space on either side:
//
//   nlp::legacy_postproc::ChinesePostProcessor post(i18n::languages::CHINESE);
//   PreProcText text("他 说 \" 你好 \" .");
//   post.PostProcess(i18n::languages::CHINESE, "", false, false, &text);
//   text.GetRawString(" ", "\n");  // 他说“你好”。
//
// The component "ChinesePostprocessor" holds one for the language of its options.
//
// Thread-safety: every operation is const; one postprocessor serves all threads.
#ifndef NLP_POSTPROC_LEGACY_CHINESE_POSTPROCESSING_H_
#define NLP_POSTPROC_LEGACY_CHINESE_POSTPROCESSING_H_

#include <memory>

#include "nlp/postproc/legacy/cjk_postprocessing.h"
#include "nlp/postproc/legacy/postproc_component.h"

namespace nlp {
namespace legacy_postproc {

// U+201C and U+201D.
extern const char kLeftDoubleQuotation[];
extern const char kRightDoubleQuotation[];

class ChinesePostProcessor : public CJKPostProcessor {
 public:
  explicit ChinesePostProcessor(Language language);

  // Quotes never take a space on either side.
  bool SpacePrecedesQuote(int n) const override;
  bool SpaceFollowsQuote(int n) const override;
  // Changes nothing.
  bool FinishPostProcessing(::Token* token) const override;
  // Every token that is exactly one straight double quote becomes “ or ” (both strings), by the
  // parity of its count within the unit.
  bool Finish(PreProcText* text) const override;
};

}  // namespace legacy_postproc

// The component "ChinesePostprocessor".
class ChinesePostprocessor : public LanguagePostprocComponent {
 protected:
  std::unique_ptr<legacy_postproc::BasePostProcessor> NewPostProcessor(
      i18n::languages::Language language) const override;
};

}  // namespace nlp

#endif  // NLP_POSTPROC_LEGACY_CHINESE_POSTPROCESSING_H_
