/*
 * Feeds the input edges of a candidate token into a dictionary iterator, walking back from the
 * token's end, and decides when the token is complete. Push appends one edge, its text reversed
 * for the backward walk. It closes the token with a separator at vertex 0, at a separator vertex
 * or at pre-tokenised input. A closed arbiter refuses more edges until Pop undoes the last push.
 */
#include "i18n/input/engine/hmm/internal/decoder/token_arbiter.h"

#include <string>

#include "i18n/input/engine/lib/internal/string_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {

TokenArbiter::TokenArbiter(const TokenDictionaryInterface* dictionary,
                           const SeparatorManager& separator_manager)
    : separator_manager_(separator_manager) {
  SetTokenDictionary(dictionary);
}

void TokenArbiter::SetTokenDictionary(const TokenDictionaryInterface* dictionary) {
  // The arbiter owns the returned iterator; with no dictionary, every Push and Match fails.
  iterator_.reset(dictionary == nullptr ? nullptr : dictionary->GetIterator());
}

bool TokenArbiter::Match(TokenDictionaryIterator** out) {
  if (iterator_ == nullptr || iterator_->Done()) return false;
  *out = iterator_.get();
  return true;
}

bool TokenArbiter::Push(const InputEdge& edge) {
  if (closed_ || iterator_ == nullptr) return false;
  const int segments = iterator_->GetNumQuerySegments();
  // A pre-tokenised input edge can only be a token by itself.
  if (edge.input_type != NORMAL_INPUT && segments != 0) return false;
  if (edge.input.empty()) {
    // An empty edge is taken only as the sole edge, and only once; Pop with no segments clears
    // that mark.
    if (segments != 0 || empty_edge_seen_) return false;
    empty_edge_seen_ = true;
  } else {
    // The path is walked from its end, so the text goes in reversed.
    const std::string reversed = string_utils::ReverseUTF8String(edge.input);
    const bool pushed =
        edge.input_type == TARGET_TOKEN_INPUT
            ? iterator_->PushTarget(edge.category, edge.language, reversed)
            : iterator_->PushSource(edge.category, edge.language, reversed);
    if (!pushed) return false;
  }
  if (edge.start_vertex == 0 || separator_manager_.IsSeparator(edge.start_vertex) ||
      edge.input_type != NORMAL_INPUT) {
    iterator_->PushSeparator();
    closed_ = true;
  }
  return true;
}

void TokenArbiter::Pop() {
  if (iterator_ != nullptr && iterator_->GetNumQuerySegments() > 0) {
    iterator_->Pop();
  } else {
    empty_edge_seen_ = false;
  }
  closed_ = false;
}

void TokenArbiter::Reset() {
  if (iterator_ != nullptr) iterator_->Reset();
  closed_ = false;
  empty_edge_seen_ = false;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
