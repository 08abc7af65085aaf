// BFSDictionaryStateDecoder: the sub state decoder that finds the dictionary words the token
// lattice can spell with a breadth-first search of the generation model. At every vertex it hands
// the token edges ending there to the model's breadth-first iterator, which extends its open
// dictionary paths along the lattice, and turns every entry the iterator completes at the vertex
// into a word state over [start of its path, vertex], saving the path's token edges once per
// dictionary path.
//
//   BFSDictionaryStateDecoder decoder(token_lattice, model, separators, token_selections,
//                                     &state_selections, &from_start, &state_to_end, &paths,
//                                     &states, sub_setting, decoder_setting);
//   decoder.DecodeVertexPreViterbi(vertex);   // for each vertex from the first changed one
//
// A word starts at vertex 0 or where an earlier word ends in the state lattice, never across a
// word boundary (separator level 2) before the vertex. States of prefix entries (completions) and
// of multi-token paths holding a Pinyin initial are capped per vertex before they reach the state
// lattice. The decoder also gives the search two helpers: a path pruner per member search
// (CreatePruner) and the path arbiter of the setting (bfs_path_arbiters.h).
//
// Settings are read once at construction. A null generation model or an iterator type other than
// 0 or 1 leaves the decoder without an iterator: it then adds nothing. Iterator failures are
// logged at ERROR and skip one entry or one path. Borrows everything it is given; owns its
// iterator, arbiter and state pruner. Not thread-safe.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BFS_DICTIONARY_STATE_DECODER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BFS_DICTIONARY_STATE_DECODER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/decoder/bfs_path_arbiter_interface.h"
#include "i18n/input/engine/hmm/internal/decoder/bfs_pruner_factory_interface.h"
#include "i18n/input/engine/hmm/internal/decoder/decoding_state.h"
#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/state_decoder_base.h"
#include "i18n/input/engine/hmm/internal/decoder/state_lattice.h"
#include "i18n/input/engine/hmm/internal/decoder/token_lattice.h"
#include "i18n/input/engine/hmm/internal/decoder/token_selection_manager.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model_interface.h"
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"
#include "i18n/input/engine/lib/lattice/edge_stub.h"
#include "i18n/input/engine/lib/viterbi/top_n_vector.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class StateSelectionManager;

class BFSDictionaryStateDecoder : public StateDecoderBase, public BFSPrunerFactoryInterface {
 public:
  // What the decoder knows of one dictionary path, rebuilt when the iterator moves on to an entry
  // of another path.
  struct TokenPathInfo {
    std::vector<lib::lattice::EdgeStub> stubs;  // the path's token edges, last edge first
    int32_t start_vertex = 0;
    float weight = 0.0f;
    bool has_initial = false;      // some edge's original token is an initial
    bool has_corrected = false;    // some edge was made by correction
    bool has_unconfirmed = false;  // some edge is neither confident nor selected
    int32_t edit_distance = 0;     // summed over the edges
    int32_t input_length = 0;      // input edges under the tokens, summed
    bool pruned = false;           // the state pruner's verdict
  };

  // Decides which dictionary paths make no states at all.
  class PathBasedStatePruner {
   public:
    virtual ~PathBasedStatePruner() = default;
    virtual bool ShouldPrune(const TokenPathInfo& info) const = 0;
  };

  // `generation_model` and `state_selection_manager` may be null.
  BFSDictionaryStateDecoder(const TokenLattice& token_lattice,
                            const GenerationModelInterface* generation_model,
                            const SeparatorManager& separator_manager,
                            const TokenSelectionManager& token_selection_manager,
                            const StateSelectionManager* state_selection_manager,
                            LatticeBestPathFromStartRecorder* from_start_recorder,
                            LatticeBestPathToEndRecorder* to_end_recorder,
                            StatePathStore* token_path_store, StateLattice* state_lattice,
                            const proto::SubStateDecoderSetting& setting,
                            const proto::DecoderSetting& decoder_setting);
  ~BFSDictionaryStateDecoder() override;
  BFSDictionaryStateDecoder(const BFSDictionaryStateDecoder&) = delete;
  BFSDictionaryStateDecoder& operator=(const BFSDictionaryStateDecoder&) = delete;

  // The model's word of the state's entry, with every removed string of the setting deleted.
  bool GetWord(const DecodingState* state, std::string* word) const override;
  bool GetWordFingerprint(const DecodingState* state, uint16_t* fingerprint) const override;
  int GetPrimaryDataSource(const DecodingState* state) const override;
  // STATE for a complete word, AUTO_COMPLETION otherwise.
  proto::CandidateStatus_Type GetCandidateType(const DecodingState* state) const override;
  void DecodeVertexPreViterbi(int vertex) override;
  // Adds nothing: writes 32767 to `*first_changed_vertex` when it is not null.
  void DecodeFromPostViterbi(int vertex, int* first_changed_vertex) override;
  // Lets the iterator forget the paths it built from `vertex` on.
  void ResetFrom(int vertex) override;
  // Replaces the iterator by a new one of `model` (none for a null model) and hands it this
  // decoder as its pruner factory.
  void SetGenerationModel(const GenerationModelInterface* model) override;
  // Kept only; nothing reads it.
  void SetTokenDictionary(const TokenDictionaryInterface* dictionary) override;
  // A new BFSPathPruner with the setting's score margin, owned by the caller; null at margin 0.
  BFSPrunerInterface* CreatePruner() override;

  // The options the iterator is made with, the owned arbiter (or null) and the state pruner (or
  // null).
  const GenerationModelInterface::BFSIteratorOptions& iterator_options() const {
    return iterator_options_;
  }
  const BFSPathArbiterInterface* arbiter() const { return arbiter_.get(); }
  const PathBasedStatePruner* path_pruner() const { return path_pruner_.get(); }

 private:
  using StateTopN = TopNVector<DecodingState, DecodingStateScoreComparator, true>;

  void ConfigureLookup(const proto::SubStateDecoderSetting& setting,
                       const proto::DecoderSetting& decoder_setting);
  void ConfigureIteratorSearch(const proto::SubStateDecoderSetting& setting,
                               const proto::DecoderSetting& decoder_setting);
  void ConfigurePathPruner(const proto::SubStateDecoderSetting& setting);

  // Feeds the in-edges of `vertex` to the iterator.
  void Enumerate(int vertex);
  bool ShouldSkipEdge(const TokenEdge& edge, bool selected) const;
  bool IsFromReachable(int from_vertex) const;
  int32_t PrefixLengthOf(const TokenEdge& edge) const;
  // Turns the entries the iterator completed at `vertex` into states.
  void AddNewStates(int vertex);
  bool UpdateTokenPathInfo(uint64_t path_id, TokenPathInfo* info) const;
  size_t SaveTokenPath(const TokenPathInfo& info, int vertex);
  void AddState(const TokenPathInfo& info, const GenerationModelInterface::EntryData& entry,
                size_t path_offset, int vertex, float start_best_score);
  void FlushCappedStates();
  // The greatest vertex u in [1, min(vertex - 1, levels - 1)] at a word boundary; 0 for none.
  int LastWordBoundaryBefore(int vertex) const;
  const TokenEdge* EdgeOf(const lib::lattice::EdgeStub& stub) const;

  const TokenLattice& token_lattice_;
  const GenerationModelInterface* generation_model_;
  const SeparatorManager& separator_manager_;
  const TokenSelectionManager& token_selection_manager_;
  const StateSelectionManager* state_selection_manager_;
  LatticeBestPathFromStartRecorder* from_start_recorder_;
  LatticeBestPathToEndRecorder* to_end_recorder_;
  StateLattice* state_lattice_;
  StatePathStore* token_path_store_;
  int32_t completion_width_;
  float initial_token_penalty_;
  float state_score_offset_;
  float pruning_margin_;
  float completion_penalty_;
  GenerationModelInterface::BFSIteratorOptions iterator_options_;
  int32_t iterator_type_;
  bool use_expanded_tokens_;
  bool word_start_requires_separator_;
  bool character_token_boundaries_;
  bool ignore_character_token_boundaries_;
  bool lazy_prefix_match_;
  bool high_initial_optimization_ = false;
  bool initial_arbiter_on_ = false;
  std::unique_ptr<GenerationModelInterface::BFSIterator, DestroyDeleter> bfs_iterator_;
  std::set<int32_t> token_languages_;
  int32_t prefix_length_type_ = proto::SubStateDecoderSetting::TOKEN_COUNT;
  std::unique_ptr<BFSPathArbiterInterface> arbiter_;
  std::unique_ptr<PathBasedStatePruner> path_pruner_;
  StateTopN completion_states_;
  std::map<int32_t, StateTopN> initial_path_states_;
  std::vector<std::string> removed_strings_;
  proto::SubStateDecoderSetting setting_;
  const TokenDictionaryInterface* token_dictionary_ = nullptr;
};

// Prunes the paths of Latin input that needed too many corrections for their length: with n
// input units and edit distance d, n = 1 prunes at d > 0, n > 4 at d > 2, any other n at d > 1.
class LatinPathBasedStatePruner : public BFSDictionaryStateDecoder::PathBasedStatePruner {
 public:
  bool ShouldPrune(const BFSDictionaryStateDecoder::TokenPathInfo& info) const override;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BFS_DICTIONARY_STATE_DECODER_H_
