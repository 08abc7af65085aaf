/*
 * Applies the margin test, recording only paths that pass, so a pruned path never raises its end
 * vertex's best score.
 */
#include "i18n/input/engine/hmm/internal/decoder/bfs_path_pruner.h"

#include <cstdint>

#include "i18n/input/engine/hmm/lib/lattice/scored_edge.h"

namespace i18n_input {
namespace engine {
namespace hmm {

bool BFSPathPruner::CanPrune(int from, int to, float weight) const {
  // The recorder must cover from before its best score is read.
  recorder_.Expand(from);
  if (recorder_.GetBestScoreFromStart(from) + weight + margin_ <
      recorder_.GetBestScoreFromStart(to)) {
    return true;
  }
  recorder_.AddEdge(ScoredEdge{static_cast<int16_t>(from), static_cast<int16_t>(to), weight});
  return false;
}

void BFSPathPruner::ResetFrom(int vertex) { recorder_.ResetFrom(vertex); }

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
