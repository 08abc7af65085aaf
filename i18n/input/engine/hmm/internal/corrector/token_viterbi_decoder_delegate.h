// TokenViterbiDecoderDelegate: scores paths of token states for the generic Viterbi decoder
// (lib/viterbi/viterbi_decoder.h) with an n-gram language model. Extending a path by a state
// scores the state's own score plus the model's log-probability of its word id after the word
// ids of the states before it, as many as the model's order allows. Paths recombine by their last
// states; histories are not used.
//
//   TokenViterbiDecoderDelegate delegate(/*beam_width=*/10);
//   delegate.language_model_ = model;               // not owned; null scores every state -100
//   decoder.Initialize({/*nbest=*/3}, &delegate);
//
// Not thread-safe; one delegate per decoder.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_TOKEN_VITERBI_DECODER_DELEGATE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_TOKEN_VITERBI_DECODER_DELEGATE_H_

#include <cstdint>
#include <vector>

#include "i18n/input/engine/hmm/internal/corrector/token_state.h"
#include "i18n/input/engine/lib/viterbi/viterbi_decoder_delegate.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class LanguageModelReaderBase;

class TokenViterbiDecoderDelegate : public lib::viterbi::ViterbiDecoderDelegate<TokenState> {
 public:
  explicit TokenViterbiDecoderDelegate(int beam_width) : beam_width_(beam_width) {}

  // The newest state's score plus the model's log-probability of its word after the earlier
  // states of the n-gram; -100 without a model. The history arguments are not touched.
  float GetHmmScore(const lib::viterbi::NGram<TokenState>& ngram, uint64_t* history,
                    uint64_t* context) override;
  // The beam width given at construction, for every vertex.
  int GetBeamWidth(int vertex) override;
  bool PrecheckNGram(const lib::viterbi::NGram<TokenState>& ngram) override;
  uint64_t SentenceStartHistory() override;
  bool IsHistorySupported() override;
  // The model's stored order; 1 without a model.
  int GetNgramOrder() override;
  bool IsFinalState(const TokenState* state) override;

  // The model scoring the paths (not owned, may be null); set by the owner.
  LanguageModelReaderBase* language_model_ = nullptr;

 private:
  int beam_width_;
  std::vector<const TokenState*> states_;  // scratch
  std::vector<uint32_t> word_ids_;         // scratch
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_TOKEN_VITERBI_DECODER_DELEGATE_H_
