// Segment: one piece of a composition or of a candidate's text. A converted piece (convertible)
// stands for one decoding state, with its word and the tokens of its token path; an unconverted
// piece stands for a bare vertex range of the input, with one token over that range.
// SegmentBuilder fills segments from either.
//
//   SegmentBuilder builder(state_selection_manager, token_builder);
//   Segment word(builder, &state);                          // convertible, the state's word
//   Segment tail(builder, lib::lattice::Range{3, 5});       // not convertible, one token
//
// A segment points at its state without owning it; the state stays valid while the state lattice
// keeps it, and the tokens' input units while the input lattice keeps their edges. Segments are
// rebuilt rather than updated. The builder borrows the selection manager and the token builder,
// which must outlive it. Not thread-safe.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_SEGMENT_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_SEGMENT_H_

#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/decoder/decoding_state.h"
#include "i18n/input/engine/hmm/internal/decoder/state_selection_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/token.h"
#include "i18n/input/engine/hmm/internal/decoder/token_builder.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class SegmentBuilder;

class Segment {
 public:
  // No tokens, no state, range (0, 0), every flag false, no text.
  Segment() = default;
  // The segment of `state` (see SegmentBuilder::GetSegmentFromDecodingState).
  Segment(const SegmentBuilder& builder, const DecodingState* state);
  // The unconverted segment over `range` (see SegmentBuilder::GetSegmentFromRange).
  Segment(const SegmentBuilder& builder, const lib::lattice::Range& range);
  Segment(Segment&&) = default;
  Segment& operator=(Segment&&) = default;

  // True for a segment that is not convertible; for a converted one, false when its state's
  // producing decoder reports an auto-completion (AUTO_COMPLETION or VITERBI_AUTO_COMPLETION),
  // whose last token is only begun by the input.
  bool IsTokenFullyMatched() const;

  const std::vector<Token>& tokens() const { return tokens_; }
  // The decoding state of a convertible segment; null for a range segment.
  const DecodingState* state() const { return state_; }
  const lib::lattice::Range& range() const { return range_; }
  // The user has selected the segment's state.
  bool converted() const { return converted_; }
  // The segment was built from a decoding state.
  bool convertible() const { return convertible_; }
  // The state's word; empty for a range segment.
  const std::string& converted_string() const { return converted_string_; }
  void set_converted_string(absl::string_view text) { converted_string_ = std::string(text); }
  // Nothing sets it: false on every segment.
  bool targeted() const { return targeted_; }

 private:
  friend class SegmentBuilder;

  std::vector<Token> tokens_;
  const DecodingState* state_ = nullptr;
  lib::lattice::Range range_;
  bool converted_ = false;
  bool convertible_ = false;
  std::string converted_string_;
  bool targeted_ = false;
};

class SegmentBuilder {
 public:
  SegmentBuilder(const StateSelectionManager& state_selection_manager,
                 const TokenBuilder& token_builder);
  SegmentBuilder(const SegmentBuilder&) = delete;
  SegmentBuilder& operator=(const SegmentBuilder&) = delete;

  // Makes `segment` the convertible segment of `state` (not null): its range, its word, whether
  // it is selected, and the tokens of its token path.
  void GetSegmentFromDecodingState(const DecodingState* state, Segment* segment) const;
  // Makes `segment` the unconverted segment of `range`, holding exactly one token over the
  // range. Its converted string is left as it was.
  void GetSegmentFromRange(const lib::lattice::Range& range, Segment* segment) const;

 private:
  const StateSelectionManager& state_selection_manager_;
  const TokenBuilder& token_builder_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_SEGMENT_H_
