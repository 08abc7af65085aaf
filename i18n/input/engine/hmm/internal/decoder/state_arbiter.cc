/*
 * Implements the arbiter's four callbacks for a walk that runs from a word's end towards its
 * start. Push checks an edge, in order, against the word-boundary barrier, the expanded-token
 * budget, the score margin, joinability and the token selections, and only then feeds it to the
 * exact-match iterator. Pop undoes one accepted Push, Match exposes the iterator, and Reset clears
 * everything kept for one enumeration. expanded_flags_ grows and shrinks with the iterator's
 * stack; path_scores_ and path_start_vertices_ do so only when a margin is set. Only Pop writes
 * best prefix scores, and only while unwinding a path that Match accepted.
 */
#include "i18n/input/engine/hmm/internal/decoder/state_arbiter.h"

#include "i18n/input/engine/hmm/public/dictionary_interface.h"

namespace i18n_input {
namespace engine {
namespace hmm {

StateArbiter::StateArbiter(const GenerationModelInterface* model,
                           const SeparatorManager* separator_manager,
                           const TokenSelectionManager* token_selection_manager,
                           int max_expanded_tokens, float score_margin)
    : token_iterator_(model->GetTokenIterator(DictionaryInterface::EXACT_MATCH)),
      separator_manager_(separator_manager),
      token_selection_manager_(token_selection_manager),
      max_expanded_tokens_(max_expanded_tokens),
      score_margin_(score_margin) {}

// Storing the depth reached at a match lets the later Pops know they are unwinding a matched path;
// with a zero margin path_scores_ stays empty, so the depth stored is 0.
bool StateArbiter::Match(GenerationModelInterface::TokenIterator** out) {
  if (token_iterator_ == nullptr || token_iterator_->Done()) return false;
  *out = token_iterator_.get();
  matched_depth_ = static_cast<int32_t>(path_scores_.size());
  return true;
}

bool StateArbiter::Push(const TokenEdge& edge) {
  const int start = edge.start_vertex;
  if (start < separator_barrier_) return false;
  // The barrier moves before any other check, so a boundary offered by a token that is then
  // refused still blocks later tokens until Reset.
  if (start > separator_barrier_ && separator_manager_->IsWordBoundary(start)) {
    separator_barrier_ = start;
  }
  const bool counts_as_expanded = !edge.confident && IsExpanded(edge);
  if (counts_as_expanded && expanded_token_count_ >= max_expanded_tokens_) return false;

  float path_score = 0.0f;
  if (score_margin_ != 0.0f) {
    if (best_prefix_scores_.size() < static_cast<size_t>(edge.end_vertex) + 1) {
      best_prefix_scores_.resize(static_cast<size_t>(edge.end_vertex) + 1, kMinScore);
    }
    path_score = (path_scores_.empty() ? 0.0f : path_scores_.back()) + edge.score;
    // Example with margin 1: after a matched z scoring -1 at start 2 is popped, best[2] is -1; an
    // edge there scoring -3 gives -2, below -1, and is refused, while one scoring -1.5 gives -0.5
    // and passes.
    if (path_score + score_margin_ < best_prefix_scores_[start]) return false;
  }
  if (!can_extend_) return false;
  // A non-joinable edge is taken only as the first token of a path; can_extend_ then refuses
  // anything after it.
  if (!IsJoinable(edge) && !expanded_flags_.empty()) return false;
  if (!token_selection_manager_->IsTokenEdgeCompatible(edge)) return false;
  if (token_iterator_ == nullptr ||
      !token_iterator_->PushTokenString(CategoryOf(edge), edge.value.encoded_string)) {
    return false;
  }

  expanded_flags_.push_back(counts_as_expanded);
  if (counts_as_expanded) ++expanded_token_count_;
  if (score_margin_ != 0.0f) {
    path_scores_.push_back(path_score);
    path_start_vertices_.push_back(edge.start_vertex);
  }
  can_extend_ = IsJoinable(edge);
  return true;
}

void StateArbiter::Pop() {
  if (token_iterator_ != nullptr) token_iterator_->Pop();
  if (!expanded_flags_.empty()) {
    if (expanded_flags_.back()) --expanded_token_count_;
    expanded_flags_.pop_back();
  }
  if (score_margin_ != 0.0f && !path_scores_.empty()) {
    if (matched_depth_ >= static_cast<int32_t>(path_scores_.size())) {
      // A matched path is being unwound: each of its prefixes records its running score at the
      // start vertex of its last token.
      float& best = best_prefix_scores_[path_start_vertices_.back()];
      if (best < path_scores_.back()) best = path_scores_.back();
      --matched_depth_;
    }
    path_scores_.pop_back();
    path_start_vertices_.pop_back();
  }
  // Every token still on the path was joinable, because a non-joinable one admits no successor, so
  // extension is allowed again.
  can_extend_ = true;
}

void StateArbiter::Reset() {
  if (token_iterator_ != nullptr) token_iterator_->Reset();
  expanded_flags_.clear();
  path_scores_.clear();
  path_start_vertices_.clear();
  best_prefix_scores_.clear();
  expanded_token_count_ = 0;
  separator_barrier_ = 0;
  matched_depth_ = 0;
  can_extend_ = true;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
