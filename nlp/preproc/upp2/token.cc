/*
 * Writes a token's tab-separated log form; for example, Token("ab", true, 3) prints
 * "ab\t3\t5\ttrue".
 */
#include "nlp/preproc/upp2/token.h"

#include <ostream>

namespace nlp {
namespace universal_preprocessor {

std::ostream& operator<<(std::ostream& out, const Token& token) {
  return out << token.text() << '\t' << token.GetBegin() << '\t' << token.GetEnd() << '\t'
             << (token.is_fixed() ? "true" : "false");
}

}  // namespace universal_preprocessor
}  // namespace nlp
