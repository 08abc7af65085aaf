// StateCompatibleFilter: tells the candidate list which decoding states still agree with the
// states the user has selected (fixed) at the start of the input, and which part of such a state's
// word is new. A state agrees when it starts where the selection ends, or when it starts inside
// the selection, the state lattice can carry its range on to the end, and its word begins with
// (or, asked exactly, equals) the text the selected states spell over the same vertices.
//
//   StateCompatibleFilter filter(state_selection_manager);
//   if (filter.IsStateCompatible(state)) {
//     std::string added = filter.GetStateCompatibleString(state);  // the word past the selection
//   }
//   filter.Reset();  // whenever the selection or the state lattice changes
//
// The selected texts are cached per vertex range until Reset(). The selection manager is
// borrowed and must outlive the filter. Not thread-safe.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_STATE_COMPATIBLE_FILTER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_STATE_COMPATIBLE_FILTER_H_

#include <map>
#include <string>
#include <utility>

#include "i18n/input/engine/hmm/internal/decoder/decoding_state.h"
#include "i18n/input/engine/hmm/internal/decoder/state_selection_manager.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class StateCompatibleFilterInterface {
 public:
  virtual ~StateCompatibleFilterInterface() = default;
  // Whether `state` agrees with the selection; with `exact` its word must equal the selected
  // text it overlaps rather than begin with it.
  virtual bool IsStateCompatible(const DecodingState& state, bool exact) const = 0;
  // The prefix comparison: IsStateCompatible(state, false).
  virtual bool IsStateCompatible(const DecodingState& state) const = 0;
  // The part of the state's word that follows the selected text it overlaps (its whole word when
  // it starts at or after the selection's end); "" when the two disagree or it has no word.
  virtual std::string GetStateCompatibleString(const DecodingState& state) const = 0;
  // When set, a state overlapping the selection is accepted without comparing words.
  virtual void SetIgnoreOverlappedRangeString(bool ignore) = 0;
  // The text of the selected states over `range`; "" for an empty range or one the selection
  // cannot take.
  virtual std::string GetSelectedCompatibleStringInRange(const lib::lattice::Range& range) const = 0;
};

class StateCompatibleFilter : public StateCompatibleFilterInterface {
 public:
  explicit StateCompatibleFilter(const StateSelectionManager& state_selection_manager);
  StateCompatibleFilter(const StateCompatibleFilter&) = delete;
  StateCompatibleFilter& operator=(const StateCompatibleFilter&) = delete;

  bool IsStateCompatible(const DecodingState& state, bool exact) const override;
  bool IsStateCompatible(const DecodingState& state) const override;
  std::string GetStateCompatibleString(const DecodingState& state) const override;
  void SetIgnoreOverlappedRangeString(bool ignore) override;
  std::string GetSelectedCompatibleStringInRange(const lib::lattice::Range& range) const override;

  // Forgets the cached selected texts.
  void Reset();

 private:
  int SelectionEnd() const;
  // The words of the selected states from range.start to range.end, joined; "" when the
  // selection has no such chain or one of its states has no word. Cached by start and end.
  const std::string& SelectedText(const lib::lattice::Range& range) const;

  bool ignore_overlapped_range_string_ = false;
  const StateSelectionManager* state_selection_manager_;
  // Keyed by (start, end): texts of ranges that share a start but differ in their end differ.
  mutable std::map<std::pair<int, int>, std::string> range_strings_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_STATE_COMPATIBLE_FILTER_H_
