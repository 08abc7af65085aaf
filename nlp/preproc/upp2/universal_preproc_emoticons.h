// Detaches an emoticon that ends a token and fixes it ("great:-)" gives "great" and ":-)"); a
// token that is only an emoticon comes back as one fixed token.
#ifndef NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_EMOTICONS_H_
#define NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_EMOTICONS_H_

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "nlp/preproc/upp2/rule_helpers.h"
#include "nlp/preproc/upp2/universal_preproc_component.h"
#include "re2/re2.h"

namespace nlp {
namespace universal_preprocessor {

class UniversalPreprocEmoticons : public UniversalPreprocComponent {
 public:
  // Tried in this order; the first that ends the token wins.
  static const std::vector<std::string>& kEmoticonStrings();

  absl::Status Initialize(absl::string_view options) override;
  void Tokenize(i18n::languages::Language language, const std::list<Token>& tokens,
                const std::list<Token>::const_iterator& current,
                std::vector<Token>* new_tokens) const override;

 private:
  rule_internal::ByteSet emoticon_bytes_;  // every byte of the emoticons
};

}  // namespace universal_preprocessor
}  // namespace nlp

#endif  // NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_EMOTICONS_H_
