/*
 * Scores token edges by whether they match a token of the current composition. The manager calls
 * OnCompositionUpdated on each notification, which rebuilds a map from end vertex to a copied
 * token. GetStrategyScore then needs one map lookup by the edge's end vertex before it compares
 * the start and the original value.
 */
#include "i18n/input/engine/hmm/internal/decoder/composition_first_token_score_provider.h"

#include "i18n/input/engine/hmm/internal/decoder/segment.h"

namespace i18n_input {
namespace engine {
namespace hmm {

void CompositionFirstTokenScoreProvider::OnCompositionUpdated(
    const CompositionManager& composition) {
  tokens_by_end_vertex_.clear();
  for (const Segment& segment : composition.segments()) {
    for (const Token& token : segment.tokens()) {
      // insert_or_assign lets a later token with the same end replace an earlier one, so each end
      // vertex keeps at most one token to compare against.
      tokens_by_end_vertex_.insert_or_assign(token.range.end, token);
    }
  }
}

float CompositionFirstTokenScoreProvider::GetStrategyScore(const TokenEdge& edge) {
  const auto it = tokens_by_end_vertex_.find(edge.end_vertex);
  if (it == tokens_by_end_vertex_.end()) return 0.0f;
  const Token& token = it->second;
  // The edge is compared with the token's original_value, not its value.
  const TokenValue& original = token.original_value;
  if (token.range.start == edge.start_vertex && original.id == edge.value.id &&
      original.language == edge.value.language &&
      original.prefix_matched == edge.value.prefix_matched) {
    return kCompositionTokenScore;
  }
  return 0.0f;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
