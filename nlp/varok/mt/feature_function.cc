#include "nlp/varok/mt/feature_function.h"

namespace varok_mt {

ScoreArray PhraseFeatureFunction::GetFFScores(const uint64_t* /*old_states*/, const void* input,
                                              FFSpec_Mode /*mode*/,
                                              uint64_t* /*new_states*/) const {
  const ChartEdge& edge = *static_cast<const ChartEdge*>(input);
  ScoreArray scores(1);
  const std::vector<double>& dense = edge.trg->scores_.dense();
  // A phrase without a value at this position (an empty tablet entry) contributes 0.
  if (value_offset_ >= 0 && static_cast<size_t>(value_offset_) < dense.size()) {
    scores[0] = static_cast<float>(dense[value_offset_]);
  }
  return scores;
}

}  // namespace varok_mt
