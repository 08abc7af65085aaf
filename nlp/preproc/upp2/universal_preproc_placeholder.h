// Isolates the last numbered placeholder ({1}, {/2}, {3/}) of a token and fixes it ("a{1}b{2}c"
// gives a{1}b, [{2}] and c; the preprocessor offers the new pieces again).
#ifndef NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_PLACEHOLDER_H_
#define NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_PLACEHOLDER_H_

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "nlp/preproc/upp2/universal_preproc_component.h"
#include "re2/re2.h"

namespace nlp {
namespace universal_preprocessor {

class UniversalPreprocPlaceholder : public UniversalPreprocComponent {
 public:
  absl::Status Initialize(absl::string_view options) override;
  void Tokenize(i18n::languages::Language language, const std::list<Token>& tokens,
                const std::list<Token>::const_iterator& current,
                std::vector<Token>* new_tokens) const override;

 private:
  std::unique_ptr<RE2> within_;  // a placeholder anywhere, the last one captured
  std::unique_ptr<RE2> whole_;   // a token that is one placeholder
};

}  // namespace universal_preprocessor
}  // namespace nlp

#endif  // NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_PLACEHOLDER_H_
