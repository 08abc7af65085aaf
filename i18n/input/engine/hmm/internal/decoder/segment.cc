/*
 * Builds segments either from a decoding state or from a bare input range, using SegmentBuilder,
 * which holds the selection manager and the token builder; the Segment constructors only delegate
 * to it. A state segment takes its range, word, selection flag and tokens from the state. A range
 * segment gets one token and no state. IsTokenFullyMatched asks the state's decoder for the
 * candidate type.
 */
#include "i18n/input/engine/hmm/internal/decoder/segment.h"

#include "i18n/input/engine/hmm/internal/decoder/state_decoder_base.h"

namespace i18n_input {
namespace engine {
namespace hmm {

Segment::Segment(const SegmentBuilder& builder, const DecodingState* state) {
  builder.GetSegmentFromDecodingState(state, this);
}

Segment::Segment(const SegmentBuilder& builder, const lib::lattice::Range& range) {
  builder.GetSegmentFromRange(range, this);
}

bool Segment::IsTokenFullyMatched() const {
  // Range segments, default segments and states with no decoder all count as fully matched.
  if (!convertible_ || state_ == nullptr || state_->decoder == nullptr) return true;
  // AUTO_COMPLETION and VITERBI_AUTO_COMPLETION of proto::CandidateStatus_Type.
  const int type = static_cast<int>(state_->decoder->GetCandidateType(state_));
  // Types 4 and 6 give false. Any other type, for example 2 or 7 in the tests, gives true.
  return type != 4 && type != 6;
}

SegmentBuilder::SegmentBuilder(const StateSelectionManager& state_selection_manager,
                               const TokenBuilder& token_builder)
    : state_selection_manager_(state_selection_manager), token_builder_(token_builder) {}

void SegmentBuilder::GetSegmentFromDecodingState(const DecodingState* state,
                                                 Segment* segment) const {
  segment->state_ = state;
  // The range always comes from the state's vertices, replacing any range the segment had before.
  segment->range_ = lib::lattice::Range{state->start_vertex, state->end_vertex};
  segment->convertible_ = true;
  segment->targeted_ = false;
  // Tokens and text are cleared before refilling, so nothing from an earlier build of a reused
  // segment survives.
  segment->tokens_.clear();
  segment->converted_string_.clear();
  state->GetWord(&segment->converted_string_);
  segment->converted_ = state_selection_manager_.IsStateSelected(*state);
  token_builder_.GetTokensFromDecodingState(state, &segment->tokens_);
}

void SegmentBuilder::GetSegmentFromRange(const lib::lattice::Range& range,
                                         Segment* segment) const {
  segment->state_ = nullptr;
  segment->range_ = range;
  segment->converted_ = false;
  segment->convertible_ = false;
  segment->targeted_ = false;
  segment->tokens_.clear();
  // converted_string_ is left untouched, so a state segment rebuilt over a range keeps its old
  // word.
  segment->tokens_.emplace_back(token_builder_, range);
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
