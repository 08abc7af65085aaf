// The preprocessing component "PreprocAddTrgLangToken": tells a multilingual model which
// language to translate into by putting the meta token "<2xx>" (xx the target code) at the front
// of the first segment that has tokens. The code comes from the call's option "2xx", not from the
// component's options.
//
//   PreprocAddTrgLangToken/trg:strict=true
//
// Options: "skip_in_training" (older name "skip_operation"): add nothing outside inference calls;
// "enforce_backward_compatible_language_code" (default true): write the codes model data uses
// ("fil" as "tl", "jv" as "jw"); "strict": a call without "2xx" fails. "trg_lang" and
// "use_yy2xx" are retired and ignored.
#ifndef NLP_PREPROC_INTERNAL_PREPROC_ADD_TRG_LANG_TOKEN_H_
#define NLP_PREPROC_INTERNAL_PREPROC_ADD_TRG_LANG_TOKEN_H_

#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "nlp/preproc/internal/preproc_component.h"

namespace nlp {

class PreprocAddTrgLangToken : public PreprocComponent {
 public:
  PreprocAddTrgLangToken() = default;
  ~PreprocAddTrgLangToken() override = default;

  // INVALID_ARGUMENT for an unknown option or a bad boolean.
  absl::Status Initialize(absl::string_view options) override;

  absl::Status Tokenize(const ExtendedPreprocOptions& options,
                        const std::vector<TokenizableSegment*>& segments) const override;

 private:
  bool skip_in_training_ = false;
  bool enforce_backward_compatible_language_code_ = true;
  bool strict_ = false;
};

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_PREPROC_ADD_TRG_LANG_TOKEN_H_
