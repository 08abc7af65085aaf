#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"

#include <algorithm>

#include "absl/log/log.h"

namespace i18n_input {
namespace engine {
namespace hmm {

void LatticeBestPathFromStartRecorder::AddEdge(const ScoredEdge& edge) {
  const int last = static_cast<int>(best_scores_from_start_.size()) - 1;
  if (edge.end < last) {
    LOG(ERROR) << "Can't add edge end_vertex_index " << edge.end << " smaller than " << last;
    return;
  }
  if (edge.start < 0 || edge.start > edge.end) return;
  if (edge.end > last) {
    Expand(edge.end - 1);
    best_scores_from_start_.push_back(kMinScore);
  }
  float& best = best_scores_from_start_[edge.end];
  best = std::max(best, best_scores_from_start_[edge.start] + edge.score);
}

float LatticeBestPathFromStartRecorder::GetBestScoreFromStart(int vertex) const {
  if (vertex < 0 || vertex >= static_cast<int>(best_scores_from_start_.size())) return kMinScore;
  return best_scores_from_start_[vertex];
}

void LatticeBestPathFromStartRecorder::Expand(int vertex) {
  if (vertex < static_cast<int>(best_scores_from_start_.size())) return;
  best_scores_from_start_.resize(vertex + 1, best_scores_from_start_.back());
}

void LatticeBestPathFromStartRecorder::ResetFrom(int vertex) {
  if (vertex < 0 || vertex >= static_cast<int>(best_scores_from_start_.size())) return;
  best_scores_from_start_.resize(std::max(vertex, 1));
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
