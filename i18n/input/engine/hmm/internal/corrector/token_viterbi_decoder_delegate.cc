#include "i18n/input/engine/hmm/internal/corrector/token_viterbi_decoder_delegate.h"

#include <algorithm>

#include "i18n/input/engine/hmm/internal/corrector/correction_model_utils.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_reader_base.h"

namespace i18n_input {
namespace engine {
namespace hmm {

float TokenViterbiDecoderDelegate::GetHmmScore(const lib::viterbi::NGram<TokenState>& ngram,
                                               uint64_t* /*history*/, uint64_t* /*context*/) {
  if (language_model_ == nullptr) return CorrectionModelUtils::kInvalidLogProb;
  const lib::viterbi::Node<TokenState>* node = ngram.node;
  if (node == nullptr || node->state == nullptr) return CorrectionModelUtils::kInvalidLogProb;
  // The states of the n-gram, newest first, until the chain reaches the root.
  word_ids_.clear();
  const int order = std::max(ngram.order, 1);
  for (; node != nullptr && node->state != nullptr && static_cast<int>(word_ids_.size()) < order;
       node = node->prev) {
    word_ids_.push_back(node->state->word_id);
  }
  std::reverse(word_ids_.begin(), word_ids_.end());
  const float log_prob = language_model_->LookupNGram(
      word_ids_.data(), static_cast<int>(word_ids_.size()), nullptr, nullptr);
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
