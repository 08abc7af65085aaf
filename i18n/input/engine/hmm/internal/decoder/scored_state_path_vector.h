// ScoredStatePathVector: the alternative state paths that make up one Viterbi candidate (several
// best paths can spell the same text) and the candidate's score, the best of the paths' scores.
//
//   ScoredStatePathVector paths;
//   paths.AddStatePath(path, -3.0f);
//   if (paths.IsFromSingleSource(/*allow_multi_state_paths=*/false)) ...
//
// The states are not owned: they belong to the state lattice and stay valid while it keeps them.
// A plain copyable value.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_SCORED_STATE_PATH_VECTOR_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_SCORED_STATE_PATH_VECTOR_H_

#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/decoding_state.h"
#include "i18n/input/engine/lib/lattice/path.h"

namespace i18n_input {
namespace engine {
namespace hmm {

struct ScoredStatePathVector {
  ScoredStatePathVector() = default;
  explicit ScoredStatePathVector(float initial_score) : score(initial_score) {}

  // Appends a copy of `path`; the score becomes `path_score` for the first path, else the larger
  // of the two.
  void AddStatePath(const lib::lattice::Path<DecodingState>& path, float path_score);
  // The start vertex of the first path's first state; 0 when that path is empty. Needs a path.
  int GetStartVertexIndex() const;
  // The end vertex of the first path's last state; 0 when that path is empty. Needs a path.
  int GetEndVertexIndex() const;
  // Whether every single-state path comes from one data source only (state flag bit 0) and all
  // of them from the same one. A path of several states makes the answer false, unless
  // `allow_multi_state_paths`, when it is skipped.
  bool IsFromSingleSource(bool allow_multi_state_paths) const;

  std::vector<lib::lattice::Path<DecodingState>> paths;
  float score = 0.0f;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_SCORED_STATE_PATH_VECTOR_H_
