/*
 * Keeps the score and answers the range and data-source questions for the state paths of one
 * Viterbi candidate. AddStatePath keeps the score at the best path score seen so far. The two
 * range getters read only the first path. IsFromSingleSource walks every path and asks each single
 * state's decoder for its primary data source.
 */
#include "i18n/input/engine/hmm/internal/decoder/scored_state_path_vector.h"

#include <algorithm>

#include "absl/log/check.h"
#include "i18n/input/engine/hmm/internal/decoder/state_decoder_base.h"

namespace i18n_input {
namespace engine {
namespace hmm {

void ScoredStatePathVector::AddStatePath(const lib::lattice::Path<DecodingState>& path,
                                         float path_score) {
  // The first path replaces any score set by the constructor. A vector built with -7 that then
  // gets a -9 path scores -9, not -7.
  score = paths.empty() ? path_score : std::max(score, path_score);
  paths.push_back(path);
}

int ScoredStatePathVector::GetStartVertexIndex() const {
  CHECK(!paths.empty()) << "a scored state path vector without paths has no range";
  // Later paths play no part in the range; only the first path's first and last states are read.
  return paths.front().empty() ? 0 : paths.front().front()->start_vertex;
}

int ScoredStatePathVector::GetEndVertexIndex() const {
  CHECK(!paths.empty()) << "a scored state path vector without paths has no range";
  return paths.front().empty() ? 0 : paths.front().back()->end_vertex;
}

bool ScoredStatePathVector::IsFromSingleSource(bool allow_multi_state_paths) const {
  bool seen = false;
  int source = 0;
  for (const lib::lattice::Path<DecodingState>& path : paths) {
    if (path.size() != 1) {
      if (allow_multi_state_paths) continue;
      return false;
    }
    const DecodingState* state = path.front();
    // A state without a decoder counts as source -1, so two single-source states that both lack a
    // decoder agree.
    const int primary = state->decoder == nullptr ? -1 : state->decoder->GetPrimaryDataSource(state);
    if ((state->flags & kSingleDataSourceState) == 0) return false;
    // The first qualifying path sets the reference source, and any later path with another source
    // ends the check. With no paths the loop never runs, and the answer is true.
    if (seen && primary != source) return false;
    seen = true;
    source = primary;
  }
  return true;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
