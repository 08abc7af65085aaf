// Keeps short capital-letter ampersand names whole: a token that is one or two capitals, "&" and
// one or two capitals ("AT&T") comes back fixed, so later symbol rules leave it alone.
#ifndef NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_AMPERSAND_H_
#define NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_AMPERSAND_H_

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "nlp/preproc/upp2/universal_preproc_component.h"
#include "re2/re2.h"

namespace nlp {
namespace universal_preprocessor {

class UniversalPreprocAmpersand : public UniversalPreprocComponent {
 public:
  absl::Status Initialize(absl::string_view options) override;
  void Tokenize(i18n::languages::Language language, const std::list<Token>& tokens,
                const std::list<Token>::const_iterator& current,
                std::vector<Token>* new_tokens) const override;

 private:
  std::unique_ptr<RE2> name_;
};

}  // namespace universal_preprocessor
}  // namespace nlp

#endif  // NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_AMPERSAND_H_
