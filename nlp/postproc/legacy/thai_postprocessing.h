// The postprocessor of Thai, Lao, Burmese and Khmer. These scripts do not separate words with
// spaces, so the CJK spacing runs first (ASCII runs are set off by spaces); then spaces are added
// around a few words that are written apart ("บริษัท", "จำกัด", repetition and abbreviation
// marks, tokens ending in a full stop), before "แต่" and after the sentence marks ("ฯ", "។",
// "။" ...). In Khmer and Lao every remaining boundary between two tokens of a unit gets U+200B
// ZERO WIDTH SPACE, never before the unit's first token. Burmese and Khmer write the full stop
// in their own script.
//
// The component "ThaiPostprocessor" holds one for the language of its options.
//
// Thread-safety: every operation is const; one postprocessor serves all threads.
#ifndef NLP_POSTPROC_LEGACY_THAI_POSTPROCESSING_H_
#define NLP_POSTPROC_LEGACY_THAI_POSTPROCESSING_H_

#include <memory>
#include <string>

#include "absl/container/flat_hash_set.h"
#include "absl/strings/string_view.h"
#include "nlp/postproc/legacy/cjk_postprocessing.h"
#include "nlp/postproc/legacy/postproc_component.h"

namespace nlp {
namespace legacy_postproc {

class ThaiPostProcessor : public CJKPostProcessor {
 public:
  explicit ThaiPostProcessor(Language language);

  // Adds the spaces (and zero-width spaces) of the file comment. True.
  bool Finish(PreProcText* text) const override;

  // Whether `s` is written apart: longer than one byte and ending in ".", or a set word.
  bool SpaceOffset(absl::string_view s) const;
  // Whether `s` takes a space before it.
  bool SpaceBefore(absl::string_view s) const;
  // Whether the token after `s` takes a space before it.
  bool SpaceAfter(absl::string_view s) const;

 private:
  const absl::flat_hash_set<std::string> space_offset_set_;
  const absl::flat_hash_set<std::string> space_before_set_;
  const absl::flat_hash_set<std::string> space_after_set_;
};

}  // namespace legacy_postproc

// The component "ThaiPostprocessor".
class ThaiPostprocessor : public LanguagePostprocComponent {
 protected:
  std::unique_ptr<legacy_postproc::BasePostProcessor> NewPostProcessor(
      i18n::languages::Language language) const override;
};

}  // namespace nlp

#endif  // NLP_POSTPROC_LEGACY_THAI_POSTPROCESSING_H_
