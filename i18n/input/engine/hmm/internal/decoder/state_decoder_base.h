// StateDecoderBase: the interface of every sub state decoder, which turns token paths into word
// hypotheses (DecodingState) over the token lattice, and StateInfoProviderInterface, through
// which a state answers its word and candidate type: a state's `decoder` points at the decoder
// that made it.
//
// The state decoder calls its sub decoders on the engine's thread, vertex by vertex:
// DecodeVertexPreViterbi for each vertex before the Viterbi search, DecodeFromPostViterbi after
// it, ResetFrom when input is cut back. Dictionaries are not owned.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_STATE_DECODER_BASE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_STATE_DECODER_BASE_H_

#include <cstdint>
#include <string>

#include "i18n/input/engine/hmm/internal/decoder/decoding_state.h"

namespace i18n_input {
namespace engine {
namespace hmm {

namespace proto {
// A candidate's type, defined with the engine's messages; 2 STATE, 4 AUTO_COMPLETION and 7
// CONFIDENT_TOKEN_PATH are the values decoding states answer here.
enum CandidateStatus_Type : int;
}  // namespace proto

class GenerationModelInterface;
class TokenDictionaryInterface;

class StateInfoProviderInterface {
 public:
  virtual ~StateInfoProviderInterface() = default;
  virtual bool GetWord(const DecodingState* state, std::string* word) const = 0;
  virtual bool GetWordFingerprint(const DecodingState* state, uint16_t* fingerprint) const = 0;
  virtual int GetPrimaryDataSource(const DecodingState* state) const = 0;
  virtual proto::CandidateStatus_Type GetCandidateType(const DecodingState* state) const = 0;
};

class StateDecoderBase : public StateInfoProviderInterface {
 public:
  // Adds the states that end at `vertex`.
  virtual void DecodeVertexPreViterbi(int vertex) = 0;
  // Adds states that need the Viterbi results of the vertices from `vertex` on; lowers
  // `*first_changed_vertex` (32767: nothing changed) to the first vertex it changed.
  virtual void DecodeFromPostViterbi(int vertex, int* first_changed_vertex) = 0;
  // Forgets everything from `vertex` on.
  virtual void ResetFrom(int vertex) = 0;
  // This version ignores the model.
  virtual void SetGenerationModel(const GenerationModelInterface* model) {
    static_cast<void>(model);
  }
  virtual void SetTokenDictionary(const TokenDictionaryInterface* dictionary) = 0;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_STATE_DECODER_BASE_H_
