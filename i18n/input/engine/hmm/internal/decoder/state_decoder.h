// StateDecoder: the word level of decoding. For every vertex of the token lattice it asks its sub
// state decoders (made from the decoder setting's sub-settings, in their order) for the word
// states that end there, keeps them in the state lattice with their token paths, and marks the
// best few of each vertex for the Viterbi search.
//
//   StateDecoder decoder(token_lattice, model, secondary_model, separators, &viterbi,
//                        token_selections, &from_start, &state_to_end, &token_to_end);
//   decoder.ResetDecoderSetting(setting);
//   decoder.DecodeFromPreViterbi(first_changed_vertex);
//   ... run the Viterbi search over decoder.state_lattice() ...
//   int first = 32767;
//   decoder.DecodeFromPostViterbi(first_changed_vertex, &first);   // 32767: nothing added
//
// The engine calls in this order for each change of the token lattice; ResetFrom and Compact
// keep the state lattice's vertex numbering in step with the other lattices. States are held by
// pointer by the search and the selections: a state stays where it is until its end vertex is
// reset (a vertex's states are all added before anyone points at them).
//
// Borrows every lattice, model, manager and recorder it is given; owns the state lattice, the
// path store and the sub decoders. Not thread-safe.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_STATE_DECODER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_STATE_DECODER_H_

#include <memory>
#include <vector>

#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/decoder/decoding_state.h"
#include "i18n/input/engine/hmm/internal/decoder/lattice_path_iterator.h"
#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/state_decoder_base.h"
#include "i18n/input/engine/hmm/internal/decoder/state_lattice.h"
#include "i18n/input/engine/hmm/internal/decoder/token_lattice.h"
#include "i18n/input/engine/hmm/internal/decoder/token_selection_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/viterbi_decoder.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model_interface.h"
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"
#include "i18n/input/engine/hmm/public/token_dictionary_interface.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class StateSelectionManager;
class TokenBuilder;

class StateDecoder : public LatticePathIteratorFactory<DecodingState, TokenLattice> {
 public:
  // The vertex that operations reporting their first changed vertex answer for "none".
  static constexpr int kNoChangedVertex = 32767;

  // Decodes nothing until ResetDecoderSetting.
  StateDecoder(const TokenLattice& token_lattice, const GenerationModelInterface* generation_model,
               const GenerationModelInterface* secondary_generation_model,
               const SeparatorManager& separator_manager, const ViterbiDecoder* viterbi_decoder,
               const TokenSelectionManager& token_selection_manager,
               LatticeBestPathFromStartRecorder* from_start_recorder,
               LatticeBestPathToEndRecorder* state_to_end_recorder,
               LatticeBestPathToEndRecorder* token_to_end_recorder);
  ~StateDecoder() override;
  StateDecoder(const StateDecoder&) = delete;
  StateDecoder& operator=(const StateDecoder&) = delete;

  // Copies `setting`, empties the state lattice (keeping the path store), sets the per-vertex
  // state limit of the vertices to come (field 16) and remakes the sub decoders from the
  // sub-settings (field 35). A type without a decoder is logged at ERROR and skipped.
  void ResetDecoderSetting(const proto::DecoderSetting& setting);
  // Passes the model to every sub decoder; the secondary model stays.
  void SetGenerationModel(const GenerationModelInterface* model);
  // Passes the dictionary to every sub decoder, now and after every ResetDecoderSetting.
  void SetTokenDictionary(const TokenDictionaryInterface* dictionary);
  // Both reach the sub decoders made by the next ResetDecoderSetting.
  void set_state_selection_manager(const StateSelectionManager* manager) {
    state_selection_manager_ = manager;
  }
  void set_token_builder(const TokenBuilder* builder) { token_builder_ = builder; }

  // Drops the states ending at `vertex` or later, then decodes every vertex from `vertex` to the
  // token lattice's last one and marks the best states of each (field 41).
  void DecodeFromPreViterbi(int vertex);
  // Lets the sub decoders add states that need the Viterbi results; `*first_changed_vertex`
  // receives the first vertex they changed (kNoChangedVertex: none), whose best states are
  // marked again.
  void DecodeFromPostViterbi(int vertex, int* first_changed_vertex);
  // Drops the states ending at `vertex` or later, in this decoder and every sub decoder.
  void ResetFrom(int vertex);
  // Compacts the state lattice over `range` when its end is the last vertex; false (nothing
  // changed) otherwise.
  bool Compact(const lib::lattice::Range& range);

  // The token edges of `state`, from the word end back to its start.
  Iterator GetIterator(const DecodingState& state) const override;

  const StateLattice& state_lattice() const { return state_lattice_; }
  StateLattice* mutable_state_lattice() { return &state_lattice_; }
  const StatePathStore& state_paths() const { return state_paths_; }
  const std::vector<std::unique_ptr<StateDecoderBase>>& decoders() const { return decoders_; }
  const proto::DecoderSetting& decoder_setting() const { return decoder_setting_; }

 private:
  void CreateSubDecoders();
  std::unique_ptr<StateDecoderBase> CreateSubDecoder(const proto::SubStateDecoderSetting& setting);
  void DestroySubDecoders();
  // Moves the best states of each vertex from `vertex` on to the front of its list.
  void MarkTopStates(int vertex);

  const TokenLattice& token_lattice_;
  const GenerationModelInterface* generation_model_;
  const GenerationModelInterface* secondary_generation_model_;
  const SeparatorManager& separator_manager_;
  const ViterbiDecoder* viterbi_decoder_;
  const TokenSelectionManager& token_selection_manager_;
  const StateSelectionManager* state_selection_manager_ = nullptr;
  const TokenBuilder* token_builder_ = nullptr;
  LatticeBestPathFromStartRecorder* from_start_recorder_;
  LatticeBestPathToEndRecorder* state_to_end_recorder_;
  LatticeBestPathToEndRecorder* token_to_end_recorder_;
  StateLattice state_lattice_;
  StatePathStore state_paths_;
  const TokenDictionaryInterface* token_dictionary_ = nullptr;
  std::vector<std::unique_ptr<StateDecoderBase>> decoders_;
  proto::DecoderSetting decoder_setting_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_STATE_DECODER_H_
