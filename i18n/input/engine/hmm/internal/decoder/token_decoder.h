// TokenDecoder: the depth-first token decoder. For every input vertex it enumerates the input
// paths that end there, depth first (LatticePathMatcher), and lets a TokenArbiter push each
// path's texts into a depth-first token dictionary iterator; every token the iterator holds for
// a path becomes a token edge over it. The filters judge together all tokens ending at a vertex.
// With an auto-corrector (token_decoder_base.h) each vertex then gets its corrected tokens.
//
// A token may only start at vertex 0 or where an earlier token ends. Tokens over pre-tokenised
// input (SOURCE_TOKEN_INPUT) bypass the filters. Registered as "TokenDecoder". Before the first
// SetTokenDictionary DecodeFrom decodes nothing. See token_decoder_base.h for the rest.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_DECODER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_DECODER_H_

#include <memory>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/lattice_path_matcher.h"
#include "i18n/input/engine/hmm/internal/decoder/token_arbiter.h"
#include "i18n/input/engine/hmm/internal/decoder/token_decoder_base.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class TokenDecoder : public TokenDecoderBase {
 public:
  using Matcher = LatticePathMatcher<InputLattice, TokenDictionaryIterator*>;

  // Receives the matched paths of one vertex and turns their tokens into token edges.
  class InputLatticeMatcherDelegate : public Matcher::Delegate {
   public:
    explicit InputLatticeMatcherDelegate(TokenDecoder* decoder) : decoder_(decoder) {}

    // Adds the tokens of `iterator` over `path` (last edge first); always goes on.
    bool OnPathMatched(TokenDictionaryIterator* const& iterator,
                       const std::vector<lib::lattice::EdgeStub>& path) override;
    // Filters and adds the tokens gathered for the vertex.
    void OnEnumerateEnd() override;

    void set_token_selection_manager(const TokenSelectionManager* manager) {
      token_selection_manager_ = manager;
    }

   private:
    TokenDecoder* decoder_;
    const TokenSelectionManager* token_selection_manager_ = nullptr;
    std::vector<TokenEdge> pending_;
    std::vector<TokenEdge> expanded_;  // scratch
  };

  TokenDecoder(const InputLattice& input_lattice, const SeparatorManager& separator_manager,
               LatticeBestPathToEndRecorder* best_path_recorder,
               LatticeBestPathToEndRecorder* token_score_recorder,
               const proto::TokenDecoderSetting& setting);
  ~TokenDecoder() override;

  int DecodeFrom(int vertex) override;
  void SetTokenDictionary(const TokenDictionaryInterface* dictionary) override;
  void SetTokenSelectionManager(const TokenSelectionManager* manager) override;

 private:
  std::unique_ptr<Matcher> matcher_;
  std::unique_ptr<TokenArbiter> arbiter_;
  std::unique_ptr<InputLatticeMatcherDelegate> delegate_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_DECODER_H_
