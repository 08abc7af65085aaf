// UnknownStateDecoder: the sub state decoder that turns every unknown token edge (one no token
// dictionary explains) into a word state of its own, with fixed low scores, so that input the
// word dictionaries do not cover can still be converted. The state's word is the confident text
// of its token.
//
//   UnknownStateDecoder decoder(token_lattice, separators, token_selections, &token_builder,
//                               &from_start, &state_to_end, &paths, &states, sub_setting);
//   decoder.DecodeVertexPreViterbi(vertex);
//
// An unknown token may not start before the nearest earlier word boundary (separator level 2);
// with token languages in its sub-setting (field 8) only tokens of those languages are taken.
// Borrows everything it is given. Not thread-safe.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_UNKNOWN_STATE_DECODER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_UNKNOWN_STATE_DECODER_H_

#include <cstdint>
#include <set>
#include <string>

#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/state_decoder_base.h"
#include "i18n/input/engine/hmm/internal/decoder/state_lattice.h"
#include "i18n/input/engine/hmm/internal/decoder/token_lattice.h"
#include "i18n/input/engine/hmm/internal/decoder/token_selection_manager.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model_interface.h"
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class TokenBuilder;

class UnknownStateDecoder : public StateDecoderBase {
 public:
  // Channel, word and ranking score of every unknown state.
  static constexpr float kUnknownStateScore = -80.0f;
  // Flags of every unknown state: Viterbi, complete word, emoji annotation and confirmed path
  // bits (2, 3, 8 and 9).
  static constexpr uint16_t kUnknownStateFlags = 0x030C;

  UnknownStateDecoder(const TokenLattice& token_lattice, const SeparatorManager& separator_manager,
                      const TokenSelectionManager& token_selection_manager,
                      const TokenBuilder* token_builder,
                      LatticeBestPathFromStartRecorder* from_start_recorder,
                      LatticeBestPathToEndRecorder* state_to_end_recorder,
                      StatePathStore* state_paths, StateLattice* state_lattice,
                      const proto::SubStateDecoderSetting& setting);

  // The confident text of the state's token; false without a token builder.
  bool GetWord(const DecodingState* state, std::string* word) const override;
  // False: unknown words have no fingerprint.
  bool GetWordFingerprint(const DecodingState* state, uint16_t* fingerprint) const override;
  // -1.
  int GetPrimaryDataSource(const DecodingState* state) const override;
  // UNKNOWN_STATE_CANDIDATE.
  proto::CandidateStatus_Type GetCandidateType(const DecodingState* state) const override;
  void DecodeVertexPreViterbi(int vertex) override;
  // Adds nothing: writes 32767 to `*first_changed_vertex` when it is not null.
  void DecodeFromPostViterbi(int vertex, int* first_changed_vertex) override;
  void ResetFrom(int vertex) override;
  void SetTokenDictionary(const TokenDictionaryInterface* dictionary) override;

 private:
  // The highest word boundary in [1, vertex - 1]; 0 when there is none.
  int NearestWordBoundaryBefore(int vertex) const;
  bool AcceptsLanguage(int language) const;

  const TokenLattice& token_lattice_;
  const SeparatorManager& separator_manager_;
  const TokenDictionaryInterface* token_dictionary_ = nullptr;
  const TokenSelectionManager& token_selection_manager_;
  const TokenBuilder* token_builder_;
  LatticeBestPathFromStartRecorder* from_start_recorder_;
  LatticeBestPathToEndRecorder* state_to_end_recorder_;
  StateLattice* state_lattice_;
  StatePathStore* state_paths_;
  proto::SubStateDecoderSetting setting_;
  std::set<int32_t> token_languages_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_UNKNOWN_STATE_DECODER_H_
