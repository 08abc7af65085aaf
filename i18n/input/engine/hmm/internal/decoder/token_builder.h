// TokenBuilder: makes the user-facing Tokens (token.h) from token edges, from the token paths of
// decoding states and from bare vertex ranges of the input lattice.
//
//   TokenBuilder builder(input_lattice, token_lattice, token_decoder, state_decoder,
//                        token_selections, token_dictionary);
//   std::vector<Token> tokens;
//   builder.GetTokensFromDecodingState(&state, &tokens);   // appended in input order
//   Token token(builder, lib::lattice::Range{2, 5});        // the input edges of 2 -> 5
//
// Borrows the input lattice, both path factories and the selection manager; they must outlive
// it. Not thread-safe.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_BUILDER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_BUILDER_H_

#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/decoding_state.h"
#include "i18n/input/engine/hmm/internal/decoder/lattice_path_iterator.h"
#include "i18n/input/engine/hmm/internal/decoder/token.h"
#include "i18n/input/engine/hmm/internal/decoder/token_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/token_lattice.h"
#include "i18n/input/engine/hmm/public/token_dictionary_interface.h"
#include "i18n/input/engine/lib/lattice/path.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class TokenSelectionManager;

// Gives the token edges of a decoding state, from the last to the first.
using DecodingStatePathIteratorFactory = LatticePathIteratorFactory<DecodingState, TokenLattice>;

class TokenBuilder {
 public:
  // The token lattice and the token dictionary are not kept.
  TokenBuilder(const InputLattice& input_lattice, const TokenLattice& token_lattice,
               const TokenEdgePathIteratorFactory& token_path_factory,
               const DecodingStatePathIteratorFactory& state_path_factory,
               const TokenSelectionManager& token_selection_manager,
               const TokenDictionaryInterface* token_dictionary);
  virtual ~TokenBuilder() = default;

  // Appends the tokens of the state's token path to `tokens`, in input order; nothing for a
  // state that spans no token.
  virtual void GetTokensFromDecodingState(const DecodingState* state,
                                          std::vector<Token>* tokens) const;
  // Fills `token` from `edge`: its range, value, confidence, selection and input units.
  virtual void GetTokenFromTokenEdge(const TokenEdge& edge, Token* token) const;
  // Fills `token` with the input edges of the first input path covering exactly `range`; no
  // units when there is none. The token's values are left as they are.
  virtual void GetTokenFromRange(const lib::lattice::Range& range, Token* token) const;

  // Whether the state's last token edge starts at `vertex` and was not prefix-matched.
  bool ContainsSingleNonPrefixMatchedToken(int vertex, const DecodingState& state) const;
  // The same for the last state of `path`, when `vertex` lies inside that state's range.
  bool ContainsSingleNonPrefixMatchedToken(int vertex,
                                           const lib::lattice::Path<DecodingState>& path) const;

 private:
  const InputLattice& input_lattice_;
  const TokenEdgePathIteratorFactory& token_path_factory_;
  const DecodingStatePathIteratorFactory& state_path_factory_;
  const TokenSelectionManager& token_selection_manager_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_BUILDER_H_
