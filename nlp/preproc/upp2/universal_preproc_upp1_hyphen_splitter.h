// Separates runs of hyphens from the words around them ("well-known" gives "well", "-", "known").
// A run at the start or end of the token, or between two digits ("1-2"), stays in place.
#ifndef NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_UPP1_HYPHEN_SPLITTER_H_
#define NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_UPP1_HYPHEN_SPLITTER_H_

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "nlp/preproc/upp2/universal_preproc_component.h"
#include "re2/re2.h"

namespace nlp {
namespace universal_preprocessor {

class UniversalPreprocUPP1HyphenSplitter : public UniversalPreprocComponent {
 public:
  void Tokenize(i18n::languages::Language language, const std::list<Token>& tokens,
                const std::list<Token>::const_iterator& current,
                std::vector<Token>* new_tokens) const override;
};

}  // namespace universal_preprocessor
}  // namespace nlp

#endif  // NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_UPP1_HYPHEN_SPLITTER_H_
