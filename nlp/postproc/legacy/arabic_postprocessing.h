// The postprocessor of Arabic-script languages (Arabic, Pashto, Persian, Sindhi, Urdu). After the
// base spacing it
//   - writes the comma, semicolon, question mark and percent sign in their Arabic forms
//     ("،" "؛" "؟" "٪") anywhere in a token,
//   - joins tokens at glue markers: "@" at the start of a token joins it to the token before
//     ("ال @كتاب" gives "الكتاب"), "@" at its end joins the token after to it ("ب@ البيت" gives
//     "بالبيت"). A token that is just "@" stays as it is.
// A token "@@" becomes empty and joins its neighbours; it stays in the text.
//
// The component "ArabicPostprocessor" holds one for the language of its options.
//
// Thread-safety: every operation is const; one postprocessor serves all threads.
#ifndef NLP_POSTPROC_LEGACY_ARABIC_POSTPROCESSING_H_
#define NLP_POSTPROC_LEGACY_ARABIC_POSTPROCESSING_H_

#include <memory>
#include <string>

#include "absl/container/flat_hash_map.h"
#include "absl/strings/string_view.h"
#include "nlp/postproc/legacy/postproc_component.h"
#include "nlp/postproc/legacy/postprocessing.h"

namespace nlp {
namespace legacy_postproc {

class ArabicPostProcessor : public BasePostProcessor {
 public:
  explicit ArabicPostProcessor(Language language);

  // DeNormalize; true.
  bool Finish(PreProcText* text) const override;
  // The glue markers and punctuation of the file comment, on every token.
  void DeNormalize(PreProcText* text) const;
  // Appends `in` with its punctuation mapped to `*out`; whether the appended text differs from
  // `in`.
  bool DeNormalizeToken(absl::string_view in, std::string* out) const;

 private:
  const absl::flat_hash_map<std::string, std::string> punctuation_map_;
};

}  // namespace legacy_postproc

// The component "ArabicPostprocessor".
class ArabicPostprocessor : public LanguagePostprocComponent {
 protected:
  std::unique_ptr<legacy_postproc::BasePostProcessor> NewPostProcessor(
      i18n::languages::Language language) const override;
};

}  // namespace nlp

#endif  // NLP_POSTPROC_LEGACY_ARABIC_POSTPROCESSING_H_
