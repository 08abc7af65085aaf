/*
 * Gives the text of a token edge for selections by text. When the edge's last input edge is
 * normalized input, it is the dictionary string of the edge's original token; otherwise it is the
 * covered input texts joined in input order.
 */
#include "i18n/input/engine/hmm/internal/decoder/token_string_provider.h"

namespace i18n_input {
namespace engine {
namespace hmm {

std::string TokenStringProvider::GetTokenEdgeString(const TokenEdge& edge) const {
  InputPathIterator it = path_factory_->GetIterator(edge);
  std::string text;
  // Only the last input edge's type decides. If the lookup fails, the loop below reuses the
  // iterator from that same edge.
  if (!it.Done() && it.edge().input_type == NORMALIZED_INPUT &&
      GetTokenNormalizedString(edge.original_value, &text)) {
    return text;
  }
  text.clear();
  // The path runs from the token's end backwards.
  for (; !it.Done(); it.Next()) text.insert(0, it.edge().input);
  return text;
}

bool TokenStringProvider::GetTokenNormalizedString(const TokenValue& value,
                                                   std::string* text) const {
  if (token_dictionary_ == nullptr) return false;
  return token_dictionary_->GetToken(value, text);
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
