// TokenArbiter: steers the depth-first path matcher of TokenDecoder. While the matcher extends a
// path backwards through the input lattice, the arbiter pushes each input edge's text into a
// depth-first token dictionary iterator, refuses edges the dictionary cannot continue, and closes
// the token at vertex 0, at a separator or at a pre-tokenised input. A path matches whenever the
// iterator holds at least one token; the match is the iterator itself.
//
//   TokenArbiter arbiter(dictionary, separators);
//   LatticePathMatcher<InputLattice, TokenDictionaryIterator*> matcher(&lattice, &delegate,
//                                                                      &arbiter);
//
// A dictionary without a depth-first iterator (or none at all) makes an arbiter that refuses
// every edge. The arbiter borrows the dictionary and the separator manager. Not thread-safe.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_ARBITER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_ARBITER_H_

#include <memory>

#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/lattice_path_matcher.h"
#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"
#include "i18n/input/engine/hmm/public/token_dictionary_interface.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class TokenArbiter : public LatticeTraverseArbiter<InputEdge, TokenDictionaryIterator*> {
 public:
  TokenArbiter(const TokenDictionaryInterface* dictionary,
               const SeparatorManager& separator_manager);

  // Replaces the iterator by one of `dictionary`; the flags stay.
  void SetTokenDictionary(const TokenDictionaryInterface* dictionary);

  // The iterator, when it holds a token.
  bool Match(TokenDictionaryIterator** out) override;
  // Refuses an edge after the token was closed, a pre-tokenised edge that is not the token's
  // first, a second empty edge, and text the dictionary cannot continue.
  bool Push(const InputEdge& edge) override;
  void Pop() override;
  void Reset() override;

 private:
  std::unique_ptr<TokenDictionaryIterator, TokenDictionaryIteratorDeleter> iterator_;
  const SeparatorManager& separator_manager_;
  bool closed_ = false;           // the token was closed by a separator push
  bool empty_edge_seen_ = false;  // an empty edge was accepted as the first edge
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_ARBITER_H_
