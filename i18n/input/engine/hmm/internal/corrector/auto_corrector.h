// AutoCorrector: lets a token decoder find tokens the user almost typed. While the token decoder
// walks the input lattice vertex by vertex, the corrector asks its correction model
// (correction_model_interface.h) for corrected input edges ending at the same vertex: a character
// missing, one too many, two swapped, one replaced, a change of case. These form a parallel
// correction lattice, one correction vertex per corrected input vertex. The corrector feeds the
// correction edges into a breadth-first iterator of the forward-order token dictionary, collects
// every token whose key path uses corrections, scores it, lets the model filter and rank the
// results, and adds the survivors to the token lattice as corrected token edges (their input
// paths saved in the decoder's input-path store).
//
//   AutoCorrector corrector(input_lattice, separators, forward_dictionary, &input_paths,
//                           &token_lattice, "LatinCorrectionModel", model_setting,
//                           /*max_edit_distance=*/2, /*prefer_min_edit_distance=*/false);
//   for (int v = first; v < input_lattice.vertex_count(); ++v) {
//     ... add the ordinary tokens ending at v ...
//     corrector.FillCorrectionTokens(v);
//   }
//
// The path weight of the iterator is minus the summed edit distances of the correction edges it
// used: paths with more edits than `max_edit_distance` are pruned (CanPrune), and a token's edit
// distance is minus its path weight. A corrected token id carries, in bits 32 to 36, the kinds
// of correction its path used.
//
// Errors: nothing is reported to the caller. A model name that is not registered leaves the
// corrector without a model (one ERROR line naming it), and it then corrects nothing. A failed
// status-id query logs "Can't get bfs status id." and skips the token; a token whose input path
// cannot be described is skipped.
//
// Ownership: the input lattice, separator manager, dictionary, input-path store and token lattice
// are borrowed and must outlive the corrector; it owns its model and iterator. Thread-safety:
// none; it runs inside its token decoder.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_AUTO_CORRECTOR_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_AUTO_CORRECTOR_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/corrector/correction_edge.h"
#include "i18n/input/engine/hmm/internal/corrector/correction_model_interface.h"
#include "i18n/input/engine/hmm/internal/decoder/bfs_pruner_interface.h"
#include "i18n/input/engine/hmm/internal/decoder/object_sequence_buckets.h"
#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/token_lattice.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/public/token_dictionary_interface.h"
#include "i18n/input/engine/lib/lattice/edge_stub.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class LanguageModelReaderBase;

class AutoCorrector : public BFSPrunerInterface {
 public:
  // Creates the model registered as `model_name` with `model_setting` and takes a breadth-first
  // iterator of `token_dictionary` (may be null). `max_edit_distance` 0 switches correction off.
  // With `prefer_min_edit_distance` a vertex keeps only the corrected tokens of the least total
  // edit distance from the input start.
  AutoCorrector(const InputLattice& input_lattice, const SeparatorManager& separator_manager,
                const TokenDictionaryInterface* token_dictionary,
                ObjectSequenceBuckets<short>* input_path_buckets, TokenLattice* token_lattice,
                absl::string_view model_name, const proto::CorrectionModelSetting& model_setting,
                int max_edit_distance, bool prefer_min_edit_distance);
  ~AutoCorrector() override;
  AutoCorrector(const AutoCorrector&) = delete;
  AutoCorrector& operator=(const AutoCorrector&) = delete;

  // Adds the corrected tokens ending at input vertex `v`, after the ordinary tokens ending there
  // were added. Nothing without a model or iterator, with `max_edit_distance` 0, for vertex 0, or
  // for a vertex beyond the input lattice's last.
  void FillCorrectionTokens(int v);
  // The forward-order token dictionary to search (not owned, may be null); takes a new iterator.
  void SetTokenDictionary(const TokenDictionaryInterface* token_dictionary);
  // The language model the model ranks with (not owned, may be null).
  void SetLanguageModel(LanguageModelReaderBase* language_model);
  // True when `weight` (minus the summed edit distances of a path) is below -max_edit_distance.
  bool CanPrune(int start, int end, float weight) const override;
  // Forgets the correction vertices of input vertex `v` and later (all but vertex 0 for v = 0).
  void ResetFrom(int v) override;
  // Back to the state of construction: correction vertex 0 only.
  void InternalInitialize();

  // Read access for tests and debugging.
  const CorrectionLattice& correction_lattice() const { return correction_lattice_; }
  const VertexMap& vertex_map() const { return vertex_map_; }
  const std::vector<int32_t>& min_edit_distances() const { return min_edit_distances_; }
  const CorrectionModelInterface* correction_model() const { return correction_model_.get(); }

 private:
  // The summary of the iterator's current path, kept for one status id at a time.
  struct InputPathInfo {
    uint64_t status_id = 0;
    int32_t sequence_id = -1;  // position of the input path in its bucket
    int32_t sequence_length = 0;
    float path_score = 0.0f;
    float ranking_score = 0.0f;
  };

  // Forgets correction vertices from `c` on, with the iterator's paths and the minimum edit
  // distances held there.
  void ResetFromCorrectionLatticeVertex(int c);
  // Feeds the iterator the edges ending at correction vertex `j`, skipping those that span the
  // root vertex `root`; answers whether `j` holds any edge.
  bool AddCorrectionEdgesToTokenIter(int j, int root);
  // The least minimum edit distance at the start of the source tokens ending at `v` in the token
  // lattice; kMaxEditDistance when there is none.
  int GetMinEditDistanceFromTokenLattice(int v) const;
  // The path summary of the iterator's current status, or null when it cannot be made.
  const InputPathInfo* GetInputPathInfo();
  // Summarises the path of status `id` and saves its input path; false when the path cannot be
  // read or names an edge that does not exist.
  bool UpdateLastInputPathInfo(uint64_t id);
  void ResetInputPathInfoCache();
  // Sets bits 32 to 36 of the token id from the kinds of correction the path of `id` used.
  void UpdateTokenCorrectionType(uint64_t id, TokenValue* value) const;
  // The input vertex whose correction vertex is the root for tokens ending at `v`: the last
  // separator before `v`, else 0.
  int RootInputVertex(int v) const;

  const TokenDictionaryInterface* token_dictionary_ = nullptr;
  const InputLattice& input_lattice_;
  ObjectSequenceBuckets<short>* input_path_buckets_;
  TokenLattice* token_lattice_;
  const SeparatorManager& separator_manager_;
  int32_t max_edit_distance_;
  bool prefer_min_edit_distance_;
  VertexMap vertex_map_;
  CorrectionLattice correction_lattice_;
  std::unique_ptr<TokenDictionaryBFSIterator, TokenDictionaryIteratorDeleter> bfs_iterator_;
  std::vector<int32_t> min_edit_distances_;
  std::unique_ptr<InputPathInfo> input_path_info_;
  std::unique_ptr<CorrectionModelInterface> correction_model_;
  std::vector<lib::lattice::EdgeStub> correction_path_;
  std::vector<lib::lattice::EdgeStub> input_path_;
  std::vector<int32_t> input_edge_indexes_;
  LanguageModelReaderBase* language_model_ = nullptr;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_AUTO_CORRECTOR_H_
