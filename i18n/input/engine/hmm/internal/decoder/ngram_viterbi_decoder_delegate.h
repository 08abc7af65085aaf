// NGramViterbiDecoderDelegate: the scoring side of the engine's Viterbi search over decoding
// states. It scores the extension of a path by one state from the state's channel and word scores
// and the n-gram language model's score of the state's word, combined by interpolation or by
// unigram fallback as the decoder setting says, and answers the search's questions about beam
// widths, the model's order and histories, and which states end a path.
//
//   NGramViterbiDecoderDelegate delegate;
//   delegate.SetNGramModelReader(lm);
//   delegate.ResetDecoderSetting(setting);
//   viterbi.Initialize(options, &delegate);
//
// INTERPOLATION: ln(w e^word + (1 - w) e^lm) with w the setting's weight clamped to
// [0.0001, 0.9999]. FALLBACK: the model's score, except that the unknown word's unigram share is
// replaced by the state's word score. Without a model a state scores channel + word.
//
// Borrows the model. Its scratch arrays make it usable by one search at a time. Not
// thread-safe.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_NGRAM_VITERBI_DECODER_DELEGATE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_NGRAM_VITERBI_DECODER_DELEGATE_H_

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/decoder/decoding_state.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_reader_base.h"
#include "i18n/input/engine/lib/viterbi/viterbi_decoder_delegate.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class NGramViterbiDecoderDelegate : public lib::viterbi::ViterbiDecoderDelegate<DecodingState> {
 public:
  using NGram = lib::viterbi::NGram<DecodingState>;

  NGramViterbiDecoderDelegate() = default;
  NGramViterbiDecoderDelegate(const NGramViterbiDecoderDelegate&) = delete;
  NGramViterbiDecoderDelegate& operator=(const NGramViterbiDecoderDelegate&) = delete;

  // Reads the combining mode (field 59), beam width (39) and weight (36). An unknown mode is
  // logged at ERROR and leaves the log weights as they were.
  void ResetDecoderSetting(const proto::DecoderSetting& setting);
  // The same from the three values. A mode outside the enum, which a parsed setting cannot
  // carry, is logged here and again on every scoring call, and combines to 0.
  void ResetDecoderSetting(int combining_mode, int beam_width, float lm_weight);
  // Sets the model (null: none) and, in FALLBACK mode, recomputes the unigram quota.
  void SetNGramModelReader(LanguageModelReaderBase* model);
  // In FALLBACK mode with a model: the quota becomes minus the model's unigram score of its
  // unknown word.
  void ResetFallbackUnigramQuota();

  // The score of extending the n-gram's path by its newest state. `new_history`, when given,
  // receives the model's history after the state's word; `context` is not used.
  float GetHmmScore(const NGram& ngram, uint64_t* new_history, uint64_t* context) override;
  // The beam width at vertices 0 and 1, narrowing as (0.6 / vertex + 0.1) of it beyond.
  int GetBeamWidth(int vertex) override;
  // Whether the model calls the newest state's word id valid; true without a model.
  bool PrecheckNGram(const NGram& ngram) override;
  uint64_t SentenceStartHistory() override;
  bool IsHistorySupported() override;
  // The model's stored order; 1 without a model.
  int GetNgramOrder() override;
  // Whether the state is an auto-completion, which can only end a path.
  bool IsFinalState(const DecodingState* state) override;

  float lm_weight() const { return lm_weight_; }
  float log_lm_weight() const { return log_lm_weight_; }
  float log_one_minus_lm_weight() const { return log_one_minus_lm_weight_; }

 private:
  // The model's score of the newest state's word after the path's earlier words.
  float LanguageModelScore(const NGram& ngram, uint64_t* new_history);
  float Interpolate(float word_score, float lm_score) const;

  float lm_weight_ = 0.0f;
  float log_lm_weight_ = -std::numeric_limits<float>::infinity();
  float log_one_minus_lm_weight_ = 0.0f;
  int32_t beam_width_ = 0;
  LanguageModelReaderBase* lm_ = nullptr;
  std::vector<const DecodingState*> ngram_states_;
  std::unique_ptr<uint32_t[]> ngram_ids_;
  int32_t ngram_order_ = 1;
  uint32_t sentence_start_id_ = std::numeric_limits<uint32_t>::max();
  int combining_mode_ = proto::DecoderSetting::INTERPOLATION;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_NGRAM_VITERBI_DECODER_DELEGATE_H_
