/*
 * Supplies the scoring hooks of the token Viterbi search. GetHmmScore and GetNgramOrder depend on
 * the language model. The other hooks return fixed answers: nothing is rejected by the pre-check,
 * histories are unused and no state is final.
 */
#include "i18n/input/engine/hmm/internal/corrector/token_viterbi_decoder_delegate.h"

#include <algorithm>

#include "i18n/input/engine/hmm/internal/corrector/correction_model_utils.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_reader_base.h"

namespace i18n_input {
namespace engine {
namespace hmm {

float TokenViterbiDecoderDelegate::GetHmmScore(const lib::viterbi::NGram<TokenState>& ngram,
                                               uint64_t* /*history*/, uint64_t* /*context*/) {
  // kInvalidLogProb is the score when no model, node or state is available.
  if (language_model_ == nullptr) return CorrectionModelUtils::kInvalidLogProb;
  if (ngram.node == nullptr || ngram.node->state == nullptr) {
    return CorrectionModelUtils::kInvalidLogProb;
  }
  // The states of the n-gram, newest last; the newest counts even when the order is below 1.
  lib::viterbi::NGram<TokenState> window = ngram;
  window.order = std::max(ngram.order, 1);
  // states_ and word_ids_ are scratch buffers reused across calls. Null states are skipped, so
  // fewer ids than the order may be looked up.
  window.GetNStates(&states_);
  word_ids_.clear();
  for (const TokenState* state : states_) {
    if (state != nullptr) word_ids_.push_back(state->word_id);
  }
  const float log_prob = language_model_->LookupNGram(
      word_ids_.data(), static_cast<int>(word_ids_.size()), nullptr, nullptr);
  // The state's own score is added, so a path's total sums the token scores and the model's
  // log-probabilities.
  return ngram.node->state->score + log_prob;
}

int TokenViterbiDecoderDelegate::GetBeamWidth(int /*vertex*/) { return beam_width_; }

bool TokenViterbiDecoderDelegate::PrecheckNGram(const lib::viterbi::NGram<TokenState>& /*ngram*/) {
  return true;
}

uint64_t TokenViterbiDecoderDelegate::SentenceStartHistory() { return 0; }

bool TokenViterbiDecoderDelegate::IsHistorySupported() { return false; }

int TokenViterbiDecoderDelegate::GetNgramOrder() {
  return language_model_ == nullptr ? 1 : language_model_->StoredMaxOrder();
}

bool TokenViterbiDecoderDelegate::IsFinalState(const TokenState* /*state*/) { return false; }

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
