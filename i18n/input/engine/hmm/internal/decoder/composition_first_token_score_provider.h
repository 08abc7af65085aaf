// CompositionFirstTokenScoreProvider: lets the token candidate list favour the tokens that
// already stand in the composition. It listens to the composition manager (as its delegate),
// remembers the composition's tokens by their end vertex, and gives a token edge the score 1000
// when a composition token has its start and end and its original value.
//
//   CompositionFirstTokenScoreProvider provider;
//   CompositionManager composition(..., &provider);   // the provider follows the composition
//   TokenCandidateList tokens(..., &provider);         // and ranks token edges by it
//
// It keeps copies of the tokens, so a composition replaced without notice
// (UpdateCompositionWithState) leaves it answering for the composition it was last told about.
// Not thread-safe.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_COMPOSITION_FIRST_TOKEN_SCORE_PROVIDER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_COMPOSITION_FIRST_TOKEN_SCORE_PROVIDER_H_

#include <map>

#include "i18n/input/engine/hmm/internal/decoder/composition_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/token.h"
#include "i18n/input/engine/hmm/internal/decoder/token_candidate_strategy_score_provider.h"
#include "i18n/input/engine/hmm/internal/decoder/token_edge.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class CompositionFirstTokenScoreProvider : public TokenCandidateStrategyScoreProvider,
                                           public CompositionManagerDelegate {
 public:
  // The score of an edge standing in the composition.
  static constexpr float kCompositionTokenScore = 1000.0f;

  CompositionFirstTokenScoreProvider() = default;
  CompositionFirstTokenScoreProvider(const CompositionFirstTokenScoreProvider&) = delete;
  CompositionFirstTokenScoreProvider& operator=(const CompositionFirstTokenScoreProvider&) =
      delete;

  // Takes the tokens of every segment in order; of tokens sharing an end vertex the last stays.
  void OnCompositionUpdated(const CompositionManager& composition) override;
  // kCompositionTokenScore when the composition token ending at the edge's end starts at its
  // start and its original value has the edge value's id, language and prefix-match flag; else 0.
  float GetStrategyScore(const TokenEdge& edge) override;

 private:
  std::map<int, Token> tokens_by_end_vertex_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_COMPOSITION_FIRST_TOKEN_SCORE_PROVIDER_H_
