// KoreanSMBFSTokenDecoder: the breadth-first token decoder for Korean typed letter by letter
// through the Korean state-machine token dictionary. In romanised (ROMAJA) input, two lead
// consonants in a row make the first one read with the special vowel (U+1173); decoding the
// vertex after it again takes the vowel back first.
//
// The input mode comes from the meta data of the first Korean state-machine dictionary among
// those of the engine's TokenDictionaryManager, which is the dictionary this decoder is given;
// any other dictionary leaves the mode as it was (GENERAL at construction). This decoder runs no
// corrector. Registered as "KoreanSMBFSTokenDecoder". See bfs_token_decoder.h for the rest.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_KOREAN_SM_BFS_TOKEN_DECODER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_KOREAN_SM_BFS_TOKEN_DECODER_H_

#include <cstdint>

#include "i18n/input/engine/hmm/internal/decoder/bfs_token_decoder.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class KoreanSMBFSTokenDecoder : public BFSTokenDecoder {
 public:
  KoreanSMBFSTokenDecoder(const InputLattice& input_lattice,
                          const SeparatorManager& separator_manager,
                          LatticeBestPathToEndRecorder* best_path_recorder,
                          LatticeBestPathToEndRecorder* token_score_recorder,
                          const proto::TokenDecoderSetting& setting);

  int DecodeFrom(int vertex) override;
  // Also takes back the special vowel given at vertex - 1 because of a consonant at `vertex`.
  void ResetFrom(int vertex) override;
  void SetTokenDictionary(const TokenDictionaryInterface* dictionary) override;

  // A proto::KoreanSMTokenDictionaryMetaData::KoreanInputMode value.
  int32_t korean_input_mode() const { return korean_input_mode_; }

 private:
  bool ShouldAddSpecialVowel(int vertex) const;
  void AddSpecialVowel(int vertex);
  void DeleteSpecialVowel(int vertex);
  bool AnyVisibleEdgeAt(int vertex, bool (*test)(uint64_t)) const;

  int32_t korean_input_mode_ = 0;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_KOREAN_SM_BFS_TOKEN_DECODER_H_
