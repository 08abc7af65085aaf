/*
 * Leaves every token as it is: Tokenize appends nothing to new_tokens, and an empty answer is how
 * a component declines a token (the rules test's Run prints it as "-").
 */
#include "nlp/preproc/upp2/universal_preproc_identity.h"

namespace nlp {
namespace universal_preprocessor {

void UniversalPreprocIdentity::Tokenize(i18n::languages::Language /*language*/,
                                        const std::list<Token>& /*tokens*/,
                                        const std::list<Token>::const_iterator& /*current*/,
                                        std::vector<Token>* /*new_tokens*/) const {}

REGISTER_NLP_COMPONENT(UniversalPreprocComponent, UniversalPreprocIdentity);

}  // namespace universal_preprocessor
}  // namespace nlp
