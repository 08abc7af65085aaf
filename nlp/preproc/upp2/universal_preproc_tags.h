// Isolates the last markup tag (<b>, </i>) of a token and fixes it ("x<b>y" gives x, [<b>] and y).
// Self-closing forms such as <br/> are not tags for this rule.
#ifndef NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_TAGS_H_
#define NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_TAGS_H_

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "nlp/preproc/upp2/universal_preproc_component.h"
#include "re2/re2.h"

namespace nlp {
namespace universal_preprocessor {

class UniversalPreprocTags : public UniversalPreprocComponent {
 public:
  absl::Status Initialize(absl::string_view options) override;
  void Tokenize(i18n::languages::Language language, const std::list<Token>& tokens,
                const std::list<Token>::const_iterator& current,
                std::vector<Token>* new_tokens) const override;

 private:
  std::unique_ptr<RE2> within_;  // a tag anywhere, the last one captured
  std::unique_ptr<RE2> whole_;   // a token that is one tag
};

}  // namespace universal_preprocessor
}  // namespace nlp

#endif  // NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_TAGS_H_
