// TokenState: one token as a state of the token-level Viterbi search (token_viterbi_decoder_
// delegate.h): the language model's id of the token string, its score and the input vertices it
// spans. A plain copyable value.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_TOKEN_STATE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_TOKEN_STATE_H_

#include <cstdint>

namespace i18n_input {
namespace engine {
namespace hmm {

struct TokenState {
  uint32_t word_id = 0;
  float score = 0.0f;
  int32_t start_vertex = 0;
  int32_t end_vertex = 0;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_TOKEN_STATE_H_
