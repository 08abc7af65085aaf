// BFSPathPruner: keeps a breadth-first dictionary search from extending paths that fall far
// behind. It records the paths it lets through in a best-path-from-start recorder of its own and
// prunes a path from `from` to `to` with `weight` when
//
//   best(from) + weight + margin < best(to)
//
// i.e. when the path cannot come within `margin` of the best path recorded to the same vertex.
//
//   BFSPathPruner pruner(/*margin=*/5.0f);
//   if (!pruner.CanPrune(0, 2, -1.5f)) Extend();   // recorded: best(2) >= -1.5
//
// Made by the breadth-first dictionary decoder for each member search (owned by the search).
// Not thread-safe.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BFS_PATH_PRUNER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BFS_PATH_PRUNER_H_

#include "i18n/input/engine/hmm/internal/decoder/bfs_pruner_interface.h"
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class BFSPathPruner : public BFSPrunerInterface {
 public:
  explicit BFSPathPruner(float margin) : margin_(margin) {}

  // True (nothing recorded) when the path is pruned; otherwise records it and answers false.
  // The recorder is grown to cover `from` first. Const for the search's sake: the record is the
  // pruner's own bookkeeping.
  bool CanPrune(int from, int to, float weight) const override;
  // Forgets the records of `vertex` and later vertices.
  void ResetFrom(int vertex) override;

  float margin() const { return margin_; }

 private:
  float margin_;
  mutable LatticeBestPathFromStartRecorder recorder_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BFS_PATH_PRUNER_H_
