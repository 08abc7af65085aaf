/*
 * Gives the default behaviour for models that build lattices but do not filter or rank: pruning
 * keeps corrected source tokens, ranking only reorders, and the language model is ignored.
 */
#include "i18n/input/engine/hmm/internal/corrector/correction_model_interface.h"

#include <algorithm>

#include "i18n/input/engine/hmm/internal/corrector/correction_model_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {

bool CorrectionModelInterface::ShouldPrune(int edit_distance, int /*start_input_vertex*/,
                                           float /*score*/, const TokenValue& value,
                                           const TokenDictionaryInterface* /*dictionary*/) {
  // A token with the source bit is still dropped when it needed no edit, so only real corrections
  // survive.
  return (value.id & token_utils::kSourceTokenBit) == 0 || edit_distance == 0;
}

void CorrectionModelInterface::Rank(std::vector<TokenEdge>* edges,
                                    const TokenDictionaryInterface* /*dictionary*/) {
  // The sort is stable, so tokens with equal start vertex and score keep the order they came in.
  std::stable_sort(edges->begin(), edges->end(),
                   CorrectionModelUtils::StartVertexAndScoreComparator);
}

void CorrectionModelInterface::SetLanguageModel(LanguageModelReaderBase* /*model*/) {}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
