/*
 * Scores each Viterbi extension by one decoding state as the channel score, plus a combination of
 * the state's word score with the n-gram model's score, plus the state's extra score. The two
 * ResetDecoderSetting overloads and SetNGramModelReader share the log weights. INTERPOLATION
 * derives them from the clamped weight. FALLBACK derives them from the model's unknown-word
 * unigram score, so it needs both a model and the mode, and whichever of the two calls comes last
 * computes it. SetNGramModelReader also sizes the scratch arrays that LanguageModelScore fills.
 */
#include "i18n/input/engine/hmm/internal/decoder/ngram_viterbi_decoder_delegate.h"

#include <algorithm>
#include <cmath>

#include "absl/log/log.h"
#include "i18n/input/engine/hmm/internal/storage/fast_math.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// log2(e) and ln(2), for converting between the natural-log scores and the base-2 fast math.
constexpr float kLog2OfE = 1.442695f;
constexpr float kLnOf2 = 0.6931472f;
// Past this many binary orders of magnitude the smaller term adds nothing a float can hold.
constexpr float kNegligibleLog2Difference = 126.0f;
// Bounds of the interpolation weight, keeping both ln(w) and ln(1 - w) finite; e.g. 0 becomes
// 0.0001, whose log is about -9.21.
constexpr double kMinWeight = 0.0001;
constexpr double kMaxWeight = 0.9999;

}  // namespace

void NGramViterbiDecoderDelegate::ResetDecoderSetting(const proto::DecoderSetting& setting) {
  ResetDecoderSetting(setting.lm_score_combining_mode(), setting.beam_width(),
                      setting.lm_interpolation_weight());
}

void NGramViterbiDecoderDelegate::ResetDecoderSetting(int combining_mode, int beam_width,
                                                      float lm_weight) {
  combining_mode_ = combining_mode;
  beam_width_ = beam_width;
  lm_weight_ = lm_weight;
  // FALLBACK skips the clamp: its log weights come from the model, and they stay unchanged here
  // while no model is set.
  if (combining_mode_ == proto::DecoderSetting::FALLBACK) {
    ResetFallbackUnigramQuota();
    return;
  }
  // An unknown mode has already overwritten the mode, beam width and weight above; only the log
  // weights keep their old values.
  if (combining_mode_ != proto::DecoderSetting::INTERPOLATION) {
    LOG(ERROR) << "Unknown LM score combining mode: " << combining_mode_;
    return;
  }
  const double weight = lm_weight_;
  if (weight < kMinWeight) lm_weight_ = static_cast<float>(kMinWeight);
  if (weight > kMaxWeight) lm_weight_ = static_cast<float>(kMaxWeight);
  log_lm_weight_ = std::log(lm_weight_);
  log_one_minus_lm_weight_ = std::log(1.0f - lm_weight_);
}

void NGramViterbiDecoderDelegate::SetNGramModelReader(LanguageModelReaderBase* model) {
  lm_ = model;
  if (lm_ != nullptr) {
    // At least 1, so the scratch arrays are never empty. Without a model the old arrays and
    // sentence start id stay, but GetHmmScore returns before reading them.
    ngram_order_ = std::max(lm_->StoredMaxOrder(), 1);
    ngram_states_.resize(static_cast<size_t>(ngram_order_));
    ngram_ids_ = std::make_unique<uint32_t[]>(static_cast<size_t>(ngram_order_));
    sentence_start_id_ = lm_->SentenceStartID();
  } else {
    ngram_order_ = 1;
  }
  if (combining_mode_ == proto::DecoderSetting::FALLBACK) ResetFallbackUnigramQuota();
}

void NGramViterbiDecoderDelegate::ResetFallbackUnigramQuota() {
  if (combining_mode_ != proto::DecoderSetting::FALLBACK || lm_ == nullptr) return;
  const uint32_t unknown = lm_->UnkID();
  const float unknown_score = lm_->IsHistorySupported()
                                  ? lm_->Lookup(lm_->NullHistory(), unknown, nullptr, nullptr)
                                  : lm_->LookupNGram(&unknown, 1, nullptr, nullptr);
  // E.g. an unknown-word score of -9 gives a quota of 9, which GetHmmScore adds back for the
  // unknown word to cancel the model's share; lm_weight_ then holds e^9, not a weight in [0, 1].
  log_lm_weight_ = -unknown_score;
  lm_weight_ = std::exp(-unknown_score);
  log_one_minus_lm_weight_ = 0.0f;
}

float NGramViterbiDecoderDelegate::LanguageModelScore(const NGram& ngram, uint64_t* new_history) {
  const DecodingState* newest = ngram.node->state;
  // With a history, the model scores the word after that history directly and writes the next
  // history; the states are not walked.
  if (new_history != nullptr) {
    return lm_->Lookup(ngram.history, newest->word_id, new_history, nullptr);
  }
  // The newest ngram_order_ states, newest last; a longer n-gram contributes only those, and the
  // entries a shorter path leaves empty stand for the sentence start.
  NGram window = ngram;
  // The window always spans the delegate's order, whatever order the caller's n-gram had; e.g.
  // with order 3, a path a gives [start, start, a] and a path a, b, c, a gives [b, c, a].
  window.order = ngram_order_;
  window.GetNStates(&ngram_states_);
  for (size_t i = 0; i < ngram_states_.size(); ++i) {
    ngram_ids_[i] = ngram_states_[i] == nullptr ? sentence_start_id_ : ngram_states_[i]->word_id;
  }
  return lm_->LookupNGram(ngram_ids_.get(), ngram_order_, nullptr, nullptr);
}

float NGramViterbiDecoderDelegate::Interpolate(float word_score, float lm_score) const {
  const float a = word_score + log_lm_weight_;
  const float b = lm_score + log_one_minus_lm_weight_;
  // a and b are natural logs, and the sum is larger + ln(1 + e^(smaller - larger)), computed in
  // base 2. A gap over 126 binary orders (about 87.3 in natural log) returns the larger exactly.
  // E.g. w = 0.25, word -3, lm -2: a ≈ -4.386, b ≈ -2.288, result ≈ -2.172.
  const float log2_difference = (a - b) * kLog2OfE;
  if (std::fabs(log2_difference) > kNegligibleLog2Difference) return std::max(a, b);
  const float larger = a > b ? a : b;
  const float smaller = a > b ? b : a;
  const float sum = 1.0f + FastMathClass::FastExp2((smaller - larger) * kLog2OfE);
  return std::fma(kLnOf2, FastMathClass::FastLog2(sum), larger);
}

float NGramViterbiDecoderDelegate::GetHmmScore(const NGram& ngram, uint64_t* new_history,
                                               uint64_t* /*context*/) {
  const DecodingState& state = *ngram.node->state;
  // Without a model the extra score is not added either.
  if (lm_ == nullptr) return state.channel_score + state.word_score;
  const float lm_score = LanguageModelScore(ngram, new_history);
  float combined = 0.0f;
  switch (combining_mode_) {
    case proto::DecoderSetting::INTERPOLATION:
      combined = Interpolate(state.word_score, lm_score);
      break;
    case proto::DecoderSetting::FALLBACK:
      combined = lm_score;
      // For the unknown word, lm_score plus the quota cancels the model's unigram share, and the
      // state's word score takes its place.
      if (state.word_id == lm_->UnkID()) combined = lm_score + log_lm_weight_ + state.word_score;
      break;
    // Combines to 0, so the score becomes channel + extra.
    default:
      LOG(ERROR) << "Unknown LM score combining mode: " << combining_mode_;
      break;
  }
  float score = state.channel_score + combined;
  score += state.extra_score;
  return score;
}

int NGramViterbiDecoderDelegate::GetBeamWidth(int vertex) {
  // Truncated toward zero; e.g. width 100 gives 40 at vertex 2 and 16 at vertex 10, and width 10
  // gives 2 at vertex 4 (from 2.5).
  if (vertex < 2) return beam_width_;
  return static_cast<int>((0.6 / vertex + 0.1) * beam_width_);
}

bool NGramViterbiDecoderDelegate::PrecheckNGram(const NGram& ngram) {
  if (lm_ == nullptr) return true;
  return lm_->IsValidWordId(ngram.node->state->word_id);
}

uint64_t NGramViterbiDecoderDelegate::SentenceStartHistory() {
  return lm_ == nullptr ? 0 : lm_->SentenceStartHistory();
}

bool NGramViterbiDecoderDelegate::IsHistorySupported() {
  return lm_ != nullptr && lm_->IsHistorySupported();
}

int NGramViterbiDecoderDelegate::GetNgramOrder() {
  // The stored order as is, not raised to 1 like the order used for lookups.
  return lm_ == nullptr ? 1 : lm_->StoredMaxOrder();
}

bool NGramViterbiDecoderDelegate::IsFinalState(const DecodingState* state) {
  return state->IsAutoCompletion();
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
