// TokenStringProvider: the text of a token edge that a token selection by text is compared with
// (TokenSelectionManager::SelectTokenByString): the input text the edge covers, or, for a token
// over normalized input, the token's own string in the token dictionary.
//
// The provider borrows the token decoder (for the input paths of token edges) and the token
// dictionary; both must outlive it. Not thread-safe.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_STRING_PROVIDER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_STRING_PROVIDER_H_

#include <string>

#include "i18n/input/engine/hmm/internal/decoder/token_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/token_lattice.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/public/token_dictionary_interface.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class TokenStringProviderInterface {
 public:
  virtual ~TokenStringProviderInterface() = default;
  // The text of `edge` as a selection by text sees it.
  virtual std::string GetTokenEdgeString(const TokenEdge& edge) const = 0;
};

class TokenStringProvider : public TokenStringProviderInterface {
 public:
  // `token_dictionary` may be null (the engine has none loaded).
  TokenStringProvider(const TokenEdgePathIteratorFactory* path_factory,
                      const TokenDictionaryInterface* token_dictionary)
      : path_factory_(path_factory), token_dictionary_(token_dictionary) {}

  // When the edge's last input edge is NORMALIZED_INPUT and the dictionary knows the edge's
  // original token, that token's string; otherwise the covered input texts in input order.
  std::string GetTokenEdgeString(const TokenEdge& edge) const override;
  // The dictionary's string of `value`; false when it has none or there is no dictionary.
  bool GetTokenNormalizedString(const TokenValue& value, std::string* text) const;

 private:
  const TokenEdgePathIteratorFactory* path_factory_;
  const TokenDictionaryInterface* token_dictionary_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_STRING_PROVIDER_H_
