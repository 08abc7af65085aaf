// Freezes over-long tokens: a token longer than option "max_len" bytes (default 5000) comes back
// unchanged but fixed. A negative max_len freezes nothing.
#ifndef NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_LONG_TEXT_H_
#define NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_LONG_TEXT_H_

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "nlp/preproc/upp2/universal_preproc_component.h"
#include "re2/re2.h"

namespace nlp {
namespace universal_preprocessor {

class UniversalPreprocLongText : public UniversalPreprocComponent {
 public:
  // INVALID_ARGUMENT "Could not parse integer value '<value>'" or "Unknown option: '<key>'".
  absl::Status Initialize(absl::string_view options) override;
  void Tokenize(i18n::languages::Language language, const std::list<Token>& tokens,
                const std::list<Token>::const_iterator& current,
                std::vector<Token>* new_tokens) const override;

 private:
  int32_t max_len_ = 5000;
};

}  // namespace universal_preprocessor
}  // namespace nlp

#endif  // NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_LONG_TEXT_H_
