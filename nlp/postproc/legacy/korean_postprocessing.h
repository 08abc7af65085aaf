// The postprocessor of Korean. Words stay separated by spaces, but particles and endings that
// the translation left as tokens of their own ("와", "을", "라고" ... 690 of them) are attached to
// the word before; punctuation and quotes get the usual spacing:
//
//   nlp::legacy_postproc::KoreanPostProcessor post(i18n::languages::KOREAN);
//   PreProcText text("친구 와 밥 을 먹었다 .");
//   post.PostProcess(i18n::languages::KOREAN, "", false, false, &text);
//   text.GetRawString(" ", "\n");  // 친구와 밥을 먹었다.
//
// Only the spacing runs: no character mapping, casing or merging. Straight quotes pair up by count
// across the whole text (odd ones open). A lone "-" joins its neighbours; "--" becomes a spaced
// "-". The first token of a unit never takes a space.
//
// The component "KoreanPostprocessor" holds one for the language of its options.
//
// Thread-safety: every operation is const; one postprocessor serves all threads.
#ifndef NLP_POSTPROC_LEGACY_KOREAN_POSTPROCESSING_H_
#define NLP_POSTPROC_LEGACY_KOREAN_POSTPROCESSING_H_

#include <memory>
#include <set>
#include <string>

#include "nlp/postproc/legacy/postproc_component.h"
#include "nlp/postproc/legacy/postprocessing.h"

namespace nlp {
namespace legacy_postproc {

class KoreanPostProcessor : public BasePostProcessor {
 public:
  explicit KoreanPostProcessor(Language language);

  // SetSpace only; always OK. The flags are not read.
  absl::Status PostProcess(const Language& language, absl::string_view source_text,
                           bool is_partial_sentence, bool is_title_or_headline,
                           PreProcText* text) const override;
  // SetSpaceUnit on every unit, with quote counts that run on across units.
  void SetSpace(PreProcText* text) const override;
  // The Korean spacing of one unit (see the file comment).
  void SetSpaceUnit(TextUnit* unit, int* apostrophe_count, int* quote_count) const override;

  // Whether `s` is one of the particles and endings (or empty).
  bool IsParticle(const std::string& s) const { return particles_.count(s) != 0; }
  int NumParticles() const { return static_cast<int>(particles_.size()); }

 private:
  const std::set<std::string> particles_;
};

}  // namespace legacy_postproc

// The component "KoreanPostprocessor".
class KoreanPostprocessor : public LanguagePostprocComponent {
 protected:
  std::unique_ptr<legacy_postproc::BasePostProcessor> NewPostProcessor(
      i18n::languages::Language language) const override;
};

}  // namespace nlp

#endif  // NLP_POSTPROC_LEGACY_KOREAN_POSTPROCESSING_H_
