/*
 * Keeps the user's token selections in a vector indexed by end vertex and answers whether a range
 * or a token edge agrees with them. Both writers go through PrepareSelection, which checks the
 * range against the token lattice's last vertex and against IsRangeCompatible before creating an
 * empty entry. IsValid decides whether an entry counts, so a cleared selection keeps its range in
 * place. ContainsTokenEdge may append to the vector during const queries, which is why selections_
 * is mutable.
 */
#include "i18n/input/engine/hmm/internal/decoder/token_selection_manager.h"

#include <algorithm>
#include <cstddef>

#include "i18n/input/engine/lib/internal/range_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {

// An entry counts only when it has a text or a value with a non-zero id. Filler entries made by
// resize and entries cleared by UnselectRange have neither.
bool TokenSelectionManager::IsValid(const SelectedTokenInfo& selection) {
  if (!selection.text.empty()) return true;
  for (const TokenValue& value : selection.values) {
    if (value.id != 0) return true;
  }
  return false;
}

// Compares the same fields TokenValue::LessThan orders by; the encoded string takes no part.
bool TokenSelectionManager::SameValue(const TokenValue& a, const TokenValue& b) {
  return a.language == b.language && a.id == b.id && a.prefix_matched == b.prefix_matched;
}

bool TokenSelectionManager::HasValidSelectionAt(int vertex) const {
  return vertex >= 0 && static_cast<size_t>(vertex) < selections_.size() &&
         IsValid(selections_[vertex]);
}

int TokenSelectionManager::LastTokenVertex() const {
  const int64_t count = token_lattice_.vertex_count();
  return count > 0 ? static_cast<int>(count - 1) : 0;
}

bool TokenSelectionManager::IsRangeSelected(const lib::lattice::Range& range) const {
  return HasValidSelectionAt(range.end) && selections_[range.end].range.start == range.start;
}

bool TokenSelectionManager::IsRangeCompatible(const lib::lattice::Range& range) const {
  if (IsRangeSelected(range)) return true;
  // Indices past either the lattice's vertices or the recorded entries hold nothing that could
  // conflict.
  const int limit = static_cast<int>(
      std::min<int64_t>(token_lattice_.vertex_count(), static_cast<int64_t>(selections_.size())));
  // A selection ending inside the range.
  for (int i = std::max(range.start + 1, 0); i <= range.end && i < limit; ++i) {
    if (IsValid(selections_[i])) return false;
  }
  // The next selection after the range must not span across its end.
  for (int j = std::max(range.end + 1, 0); j < limit; ++j) {
    // Only the first valid selection past the range is checked. Accepted selections never cross
    // each other, so any later one starts further right.
    if (IsValid(selections_[j])) return selections_[j].range.start >= range.end;
  }
  return true;
}

TokenSelectionManager::SelectedTokenInfo* TokenSelectionManager::PrepareSelection(
    const lib::lattice::Range& range) {
  if (range.end < 0 || range.end > LastTokenVertex() || !IsRangeCompatible(range)) return nullptr;
  if (!IsRangeSelected(range)) {
    // resize fills the gap with empty entries, which IsValid treats as absent.
    if (static_cast<size_t>(range.end) >= selections_.size()) selections_.resize(range.end + 1);
    // An invalid entry at this end is overwritten, even if it has another start. A valid entry
    // keeps its values and text.
    selections_[range.end] = SelectedTokenInfo{range, {}, std::string()};
  }
  return &selections_[range.end];
}

bool TokenSelectionManager::SelectToken(const lib::lattice::Range& range,
                                        const TokenValue& value) {
  SelectedTokenInfo* selection = PrepareSelection(range);
  if (selection == nullptr) return false;
  // The entry is created but stays invalid unless it already holds something.
  if (value.id == 0) return true;
  for (const TokenValue& held : selection->values) {
    if (SameValue(held, value)) return true;
  }
  selection->values.push_back(value);
  return true;
}

bool TokenSelectionManager::SelectTokenByString(const lib::lattice::Range& range,
                                                absl::string_view text) {
  SelectedTokenInfo* selection = PrepareSelection(range);
  if (selection == nullptr) return false;
  // Values already held are kept, so tokens accepted earlier stay accepted under the new text.
  selection->text = std::string(text);
  return true;
}

bool TokenSelectionManager::UnselectRange(const lib::lattice::Range& range, int* first_changed) {
  // Refuses empty or reversed ranges and ranges ending past the last vertex.
  if (range.end > LastTokenVertex() || range.start >= range.end) return false;
  const int limit = static_cast<int>(
      std::min<int64_t>(token_lattice_.vertex_count(), static_cast<int64_t>(selections_.size())));
  std::vector<SelectedTokenInfo*> overlapping;
  for (int i = std::max(range.start + 1, 0); i < limit; ++i) {
    SelectedTokenInfo& selection = selections_[i];
    if (!IsValid(selection)) continue;
    if (lib::lattice::IntersectRange(selection.range, range, nullptr)) {
      overlapping.push_back(&selection);
    }
    // Stops at the first valid selection that starts at or past the range's end. Since selections
    // do not cross, none after it can overlap.
    if (selection.range.start >= range.end) break;
  }
  if (overlapping.empty()) return false;
  *first_changed = overlapping.front()->range.start + 1;
  for (SelectedTokenInfo* selection : overlapping) {
    selection->values.clear();
    selection->text.clear();
  }
  return true;
}

void TokenSelectionManager::ResetFrom(int16_t vertex) {
  // ResetFrom(3) keeps entries 0-2, and a negative vertex drops every entry.
  const size_t keep = static_cast<size_t>(std::max<int16_t>(vertex, 0));
  if (keep < selections_.size()) selections_.resize(keep);
}

bool TokenSelectionManager::ContainsTokenEdge(const TokenEdge& edge) const {
  if (edge.end_vertex < 0 || static_cast<size_t>(edge.end_vertex) >= selections_.size()) {
    return false;
  }
  SelectedTokenInfo& selection = selections_[edge.end_vertex];
  for (const TokenValue& value : selection.values) {
    if (SameValue(value, edge.original_value)) return true;
  }
  if (selection.text.empty() || token_string_provider_ == nullptr) return false;
  if (token_string_provider_->GetTokenEdgeString(edge) != selection.text) return false;
  // Later checks of the same token succeed without asking the provider again.
  if (edge.original_value.id != 0) selection.values.push_back(edge.original_value);
  return true;
}

bool TokenSelectionManager::IsTokenEdgeSelected(const TokenEdge& edge) const {
  return IsRangeSelected(RangeOf(edge)) && ContainsTokenEdge(edge);
}

bool TokenSelectionManager::IsTokenEdgeCompatible(const TokenEdge& edge) const {
  const lib::lattice::Range range = RangeOf(edge);
  if (IsRangeSelected(range)) return ContainsTokenEdge(edge);
  return IsRangeCompatible(range);
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
