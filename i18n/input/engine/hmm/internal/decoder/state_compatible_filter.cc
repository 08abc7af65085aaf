/*
 * Implements the filter over a borrowed selection manager. IsStateCompatible places a state
 * against the selection's end vertex; for a state starting inside the selection, it compares the
 * state's word with the text the selected states spell over the overlapping vertices.
 * GetStateCompatibleString strips that text from the word. SelectedText builds each text by
 * walking the manager's selected state path over a range, then caches it by start and end, so
 * Reset must follow any change of the selection.
 */
#include "i18n/input/engine/hmm/internal/decoder/state_compatible_filter.h"

#include <algorithm>

#include "absl/strings/match.h"
#include "i18n/input/engine/lib/lattice/path.h"

namespace i18n_input {
namespace engine {
namespace hmm {

using lib::lattice::Range;

StateCompatibleFilter::StateCompatibleFilter(const StateSelectionManager& state_selection_manager)
    : state_selection_manager_(&state_selection_manager) {}

bool StateCompatibleFilter::IsStateCompatible(const DecodingState& state, bool exact) const {
  if (state_selection_manager_ == nullptr) return false;
  const int selection_end = SelectionEnd();
  // A state starting exactly at the selection end is accepted without comparing words; with no
  // selection the end is 0, so states starting at 0 pass.
  if (state.start_vertex == selection_end) return true;
  if (state.start_vertex > selection_end) return false;
  if (!state_selection_manager_->IsRangeCompatible(Range{state.start_vertex, state.end_vertex})) {
    return false;
  }
  if (ignore_overlapped_range_string_) return true;

  // The range is clamped to the selection end: for "abc" over [0, 3] with the selection ending at
  // 2, the compared text is that of [0, 2], "ab".
  const std::string& selected =
      SelectedText(Range{state.start_vertex, std::min<int>(state.end_vertex, selection_end)});
  std::string word;
  if (selected.empty() || !state.GetWord(&word)) return false;
  if (exact ? word != selected : !absl::StartsWith(word, selected)) return false;
  // Reaching here, the word is the selected text or starts with it; a longer word is accepted even
  // when it runs past the selection end.
  if (word.size() > selected.size()) return true;
  // A state spanning more input than the selected text without adding characters is refused.
  return state.end_vertex <= selection_end;
}

bool StateCompatibleFilter::IsStateCompatible(const DecodingState& state) const {
  return IsStateCompatible(state, /*exact=*/false);
}

std::string StateCompatibleFilter::GetStateCompatibleString(const DecodingState& state) const {
  std::string word;
  if (!state.GetWord(&word)) return "";
  const int selection_end = SelectionEnd();
  if (ignore_overlapped_range_string_ || state.start_vertex >= selection_end) return word;
  const std::string& selected =
      SelectedText(Range{state.start_vertex, std::min<int>(selection_end, state.end_vertex)});
  if (selected.empty() || !absl::StartsWith(word, selected)) return "";
  // Example: word "abc" with selected text "ab" yields "c"; an equal word yields "".
  return word.substr(selected.size());
}

void StateCompatibleFilter::SetIgnoreOverlappedRangeString(bool ignore) {
  ignore_overlapped_range_string_ = ignore;
}

std::string StateCompatibleFilter::GetSelectedCompatibleStringInRange(const Range& range) const {
  // An empty or reversed range gives "" before the cache is touched, so no entry is made for it.
  if (range.start >= range.end || state_selection_manager_ == nullptr ||
      !state_selection_manager_->IsRangeCompatible(range)) {
    return "";
  }
  return SelectedText(range);
}

void StateCompatibleFilter::Reset() { range_strings_.clear(); }

int StateCompatibleFilter::SelectionEnd() const {
  return state_selection_manager_ == nullptr ? 0
                                             : state_selection_manager_->GetSelectedRange().end;
}

const std::string& StateCompatibleFilter::SelectedText(const Range& range) const {
  // try_emplace leaves an existing entry untouched, so a cached text, empty or not, is returned
  // without asking the manager again.
  const auto [it, inserted] = range_strings_.try_emplace({range.start, range.end});
  std::string& text = it->second;
  if (!inserted || state_selection_manager_ == nullptr) return text;
  lib::lattice::Path<DecodingState> path;
  // When no selected path covers the range, the new entry stays empty and that "" is cached too.
  if (!state_selection_manager_->GetSelectedStatePath(range, &path)) return text;
  std::string word;
  for (const DecodingState* state : path) {
    if (!state->GetWord(&word)) {
      // One wordless state makes the whole range's text "" rather than a partial join.
      text.clear();
      break;
    }
    text += word;
  }
  return text;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
