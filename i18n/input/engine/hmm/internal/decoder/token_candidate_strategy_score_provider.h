// TokenCandidateStrategyScoreProvider: lets the owner of the token candidate list favour tokens
// (the engine favours those already standing in the composition). The list does not own it.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_CANDIDATE_STRATEGY_SCORE_PROVIDER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_CANDIDATE_STRATEGY_SCORE_PROVIDER_H_

#include "i18n/input/engine/hmm/internal/decoder/token_edge.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class TokenCandidateStrategyScoreProvider {
 public:
  virtual ~TokenCandidateStrategyScoreProvider() = default;
  // A score added to the edge's ranking; 0.0 for an edge the strategy does not favour.
  virtual float GetStrategyScore(const TokenEdge& edge) = 0;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_CANDIDATE_STRATEGY_SCORE_PROVIDER_H_
