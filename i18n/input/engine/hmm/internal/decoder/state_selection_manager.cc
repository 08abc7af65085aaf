/*
 * Keeps the user's fixed word states as a selection lattice whose edges point at states of the
 * state lattice, and checks every choice against the reachability bitmaps of both lattices. Each
 * select call tests the range with IsRangeCompatible, truncates the selection with ResetFrom(start
 * + 1), then adds states. The range selects add states by ascending vertex, so later reachability
 * checks see the states just added. The per-vertex readers accept only states on a chain the
 * selection carries on to its last vertex. Vertex numbers are cast to int16_t, the lattices'
 * vertex type.
 */
#include "i18n/input/engine/hmm/internal/decoder/state_selection_manager.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "absl/strings/match.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using lib::lattice::Range;

// Lengths (suffix or prefix, in bytes of the text) recorded per vertex.
using LengthsByVertex = std::map<int, std::set<size_t>>;

bool Has(const LengthsByVertex& lengths, int vertex, size_t length) {
  const auto it = lengths.find(vertex);
  return it != lengths.end() && it->second.count(length) != 0;
}

// Zero when the lattice has no edge list at `vertex`, so loops need no null check.
template <typename LatticeType>
size_t InEdgeCount(const LatticeType& lattice, int vertex) {
  const auto* edges = lattice.in_edges(static_cast<int16_t>(vertex));
  return edges == nullptr ? 0 : edges->size();
}

}  // namespace

StateSelectionManager::StateSelectionManager(const StateLattice& state_lattice)
    : state_lattice_(state_lattice) {}

// ResetFrom(0) drops every selected state; a negative limit is clamped to 0.
void StateSelectionManager::ResetMaxInEdgeNum(int limit) {
  selection_lattice_.ResetFrom(0);
  selection_lattice_.set_max_in_edge_num(static_cast<uint32_t>(std::max(limit, 0)));
}

// Vertex 0 counts, so the last vertex is count - 1. An empty lattice also answers 0, which makes
// an empty selection the range [0, 0].
int StateSelectionManager::LastSelectedVertex() const {
  const int64_t count = selection_lattice_.vertex_count();
  return count == 0 ? 0 : static_cast<int>(count - 1);
}

int StateSelectionManager::LastStateVertex() const {
  const int64_t count = state_lattice_.vertex_count();
  return count == 0 ? 0 : static_cast<int>(count - 1);
}

bool StateSelectionManager::SelectionReaches(int from, int to) const {
  return selection_lattice_.bitmaps().IsReachable(static_cast<int16_t>(from),
                                                  static_cast<int16_t>(to));
}

bool StateSelectionManager::StatesReach(int from, int to) const {
  return state_lattice_.bitmaps().IsReachable(static_cast<int16_t>(from),
                                              static_cast<int16_t>(to));
}

bool StateSelectionManager::StateVertexLeadsTo(int i, int end) const {
  return (end == 0 || StatesReach(i, end)) && i < state_lattice_.vertex_count();
}

// Vertex 0 always continues. Any other start must lie in the selection and be reached from
// `range_start` through states already added, which is why callers add in ascending vertex order.
bool StateSelectionManager::ContinuesSelection(int range_start, int start) const {
  return start >= range_start && start <= selection_lattice_.vertex_count() &&
         (start == 0 || SelectionReaches(range_start, start));
}

void StateSelectionManager::Add(const DecodingState* state) {
  selection_lattice_.AddEdge(lib::lattice::SelectedLatticeEdge<DecodingState>(state));
}

// The range must start where the selection reaches from 0 and end no earlier than it starts.
// States must span it, and from its end they must still lead to the state lattice's last vertex,
// so decoding can carry on past it.
bool StateSelectionManager::IsRangeCompatible(const Range& range) const {
  const int start = static_cast<int16_t>(range.start);
  const int end = static_cast<int16_t>(range.end);
  if (start < 0 || start > selection_lattice_.vertex_count()) return false;
  if (start != 0 && !SelectionReaches(0, start)) return false;
  if (start > end || end > state_lattice_.vertex_count()) return false;
  if (end != 0 && !StatesReach(start, end)) return false;
  const int last = LastStateVertex();
  if (last < end) return false;
  return last == 0 || StatesReach(end, last);
}

Range StateSelectionManager::GetStatePathVectorRange(
    const std::vector<lib::lattice::Path<DecodingState>>& paths) {
  if (paths.empty() || paths.front().empty()) return Range{0, 0};
  return Range{paths.front().front()->start_vertex, paths.front().back()->end_vertex};
}

bool StateSelectionManager::Select(const std::vector<lib::lattice::Path<DecodingState>>& paths,
                                   int* out) {
  // The range comes from the first path alone, and every check runs before the truncation, so a
  // refused call changes nothing.
  if (paths.empty() || paths.front().empty()) return false;
  const Range range = GetStatePathVectorRange(paths);
  if (!IsRangeCompatible(range)) return false;
  selection_lattice_.ResetFrom(static_cast<int16_t>(range.start + 1));
  int first_end = range.end;
  for (const lib::lattice::Path<DecodingState>& path : paths) {
    if (path.empty()) continue;
    // Example: paths {ab@0-2} and {a@0-1, b@1-2} span {0, 2} and give first_end min(2, 2, 1) = 1.
    first_end = std::min<int>(first_end, path.front()->end_vertex);
    for (const DecodingState* state : path) Add(state);
  }
  if (out != nullptr) *out = first_end;
  return true;
}

bool StateSelectionManager::Select(const DecodingState& state, int* out) {
  if (!IsRangeCompatible(Range{state.start_vertex, state.end_vertex})) return false;
  selection_lattice_.ResetFrom(static_cast<int16_t>(state.start_vertex + 1));
  Add(&state);
  if (out != nullptr) *out = state.end_vertex;
  return true;
}

bool StateSelectionManager::SelectRange(const Range& range, int* out) {
  if (!IsRangeCompatible(range)) return false;
  const int start = static_cast<int16_t>(range.start);
  const int end = static_cast<int16_t>(range.end);
  selection_lattice_.ResetFrom(static_cast<int16_t>(start + 1));
  // Checked after the truncation, so an empty range such as {3, 3} still drops the selection after
  // vertex 3 before failing.
  if (start >= end) return false;
  int first_selected = -1;
  // Example: with x@0-1, xyz@0-3, yz@1-3 and range {0, 3}, x is added at vertex 1. Then xyz and
  // yz, which is joined through x, are added at vertex 3, and *out is 1.
  for (int i = start + 1; i <= end; ++i) {
    if (!StateVertexLeadsTo(i, end)) continue;
    const size_t count = InEdgeCount(state_lattice_, i);
    for (size_t k = 0; k < count; ++k) {
      const DecodingState* state =
          state_lattice_.in_edge_at(static_cast<int16_t>(i), static_cast<uint32_t>(k));
      if (!ContinuesSelection(start, state->start_vertex)) continue;
      Add(state);
      if (first_selected < 0) first_selected = i;
    }
  }
  if (first_selected < 0) return false;
  if (out != nullptr) *out = first_selected;
  return true;
}

bool StateSelectionManager::SelectRangeText(const Range& range, absl::string_view text,
                                            int* out) {
  if (!IsRangeCompatible(range)) return false;
  const int start = static_cast<int16_t>(range.start);
  const int end = static_cast<int16_t>(range.end);
  selection_lattice_.ResetFrom(static_cast<int16_t>(start + 1));

  // Backward pass: the suffix lengths of the text that chains of states spell from each vertex
  // to the range's end.
  LengthsByVertex suffixes{{end, {0}}};
  std::string word;
  for (int i = end; i > start; --i) {
    const auto at_vertex = suffixes.find(i);
    if (at_vertex == suffixes.end()) continue;
    // Copied so that inserting into vertex i's own set, when a state starts at i, does not change
    // the set being iterated.
    const std::set<size_t> recorded = at_vertex->second;
    const size_t count = InEdgeCount(state_lattice_, i);
    for (size_t k = 0; k < count; ++k) {
      const DecodingState* state =
          state_lattice_.in_edge_at(static_cast<int16_t>(i), static_cast<uint32_t>(k));
      if (state->start_vertex < start || !state->GetWord(&word)) continue;
      for (const size_t suffix : recorded) {
        CHECK_LE(suffix, text.size()) << "a recorded suffix is longer than the text";
        // A word that ends the text left of the recorded suffix extends that suffix by the word's
        // length; an empty word carries it over unchanged. Example, text "ab" over {0, 2}: b@1-2
        // gives suffixes[1] = {1}, ab@0-2 gives suffixes[0] = {2}, and a@0-1 adds 2 again from
        // vertex 1.
        if (word.empty() || absl::EndsWith(text.substr(0, text.size() - suffix), word)) {
          suffixes[state->start_vertex].insert(suffix + word.size());
        }
      }
    }
  }

  // Forward pass: select the states that continue a spelled prefix and meet a spelled suffix.
  LengthsByVertex prefixes{{start, {0}}};
  for (int j = start + 1; j <= end; ++j) {
    if (!StateVertexLeadsTo(j, end)) continue;
    const size_t count = InEdgeCount(state_lattice_, j);
    for (size_t k = 0; k < count; ++k) {
      const DecodingState* state =
          state_lattice_.in_edge_at(static_cast<int16_t>(j), static_cast<uint32_t>(k));
      const int from = state->start_vertex;
      if (!ContinuesSelection(start, from) || !state->GetWord(&word)) continue;
      const auto at_start = prefixes.find(from);
      if (at_start == prefixes.end()) continue;
      std::vector<size_t> kept;
      // A prefix is kept when the word comes next in the text and the remaining text.size() -
      // word.size() - prefix bytes are a suffix spelled from the state's end. Example, "ab": a@0-1
      // at prefix 0 needs suffix 1 at vertex 1, and b@1-2 at prefix 1 and ab@0-2 at prefix 0 need
      // suffix 0 at vertex 2. c@1-2 fails StartsWith.
      for (const size_t prefix : at_start->second) {
        CHECK_LE(prefix, text.size()) << "a recorded prefix is longer than the text";
        if (!word.empty() && !absl::StartsWith(text.substr(prefix), word)) continue;
        if (!Has(suffixes, state->end_vertex, text.size() - word.size() - prefix)) continue;
        // Each state is added once however many prefixes fit, yet every fitting prefix is carried
        // forward to its end vertex.
        if (kept.empty()) Add(state);
        kept.push_back(prefix);
      }
      for (const size_t prefix : kept) prefixes[state->end_vertex].insert(prefix + word.size());
    }
  }

  // No chain reached the end, so the partial picks are dropped, leaving the selection truncated at
  // the range's start.
  if (LastSelectedVertex() != end) {
    selection_lattice_.ResetFrom(static_cast<int16_t>(start + 1));
    return false;
  }
  // Reports the first vertex after start that holds a selected in-edge, which is 1 in the example.
  for (int k = start + 1; k <= std::max(start, end); ++k) {
    if (InEdgeCount(selection_lattice_, k) == 0) continue;
    if (out != nullptr) *out = k;
    return true;
  }
  return false;
}

bool StateSelectionManager::UnselectRange(const Range& range, int* out) {
  const int start = static_cast<int16_t>(range.start);
  const int end = static_cast<int16_t>(range.end);
  // Only the selection's tail can be unselected: the range must end at its last vertex and be
  // joined to 0 and through the selection.
  if (end != LastSelectedVertex()) return false;
  if (start < 0 || start > selection_lattice_.vertex_count()) return false;
  if (start != 0 && !SelectionReaches(0, start)) return false;
  if (start < end && end != 0 && !SelectionReaches(start, end)) return false;
  selection_lattice_.ResetFrom(static_cast<int16_t>(start + 1));
  if (out != nullptr) *out = start + 1;
  return true;
}

Range StateSelectionManager::GetSelectedRange() const { return Range{0, LastSelectedVertex()}; }

void StateSelectionManager::ResetFrom(int16_t vertex) { selection_lattice_.ResetFrom(vertex); }

bool StateSelectionManager::GetSelectedDecodingStates(
    int16_t vertex, std::vector<const DecodingState*>* states) const {
  if (vertex >= selection_lattice_.vertex_count()) return false;
  const size_t count = InEdgeCount(selection_lattice_, vertex);
  if (count == 0) return false;
  const int last = LastSelectedVertex();
  if (last < vertex || (last != 0 && !SelectionReaches(vertex, last))) return false;
  for (size_t k = 0; k < count; ++k) {
    states->push_back(selection_lattice_.in_edge_at(vertex, static_cast<uint32_t>(k))->state);
  }
  return !states->empty();
}

// Matched by address, so an equal copy of a selected state is not selected.
bool StateSelectionManager::IsStateSelected(const DecodingState& state) const {
  const int vertex = state.end_vertex;
  const int last = LastSelectedVertex();
  if (last < vertex || (last != 0 && !SelectionReaches(vertex, last))) return false;
  if (vertex >= selection_lattice_.vertex_count()) return false;
  const size_t count = InEdgeCount(selection_lattice_, vertex);
  for (size_t k = 0; k < count; ++k) {
    const auto* edge =
        selection_lattice_.in_edge_at(static_cast<int16_t>(vertex), static_cast<uint32_t>(k));
    if (edge->state == &state) return true;
  }
  return false;
}

bool StateSelectionManager::GetSelectedStatePath(const Range& range,
                                                 lib::lattice::Path<DecodingState>* path) const {
  const int start = static_cast<int16_t>(range.start);
  const int end = static_cast<int16_t>(range.end);
  if (start >= end || LastSelectedVertex() < end) return false;
  if (start < 0 || start > selection_lattice_.vertex_count()) return false;
  if (start != 0 && !SelectionReaches(0, start)) return false;
  if (end != 0 && !SelectionReaches(start, end)) return false;
  std::vector<const DecodingState*> reversed;
  // Walks back from end, taking at each vertex the first selected in-edge that starts at `start`
  // or at a vertex the selection reaches from it. When none does, the call fails with `path`
  // untouched.
  for (int vertex = end; vertex > start;) {
    const DecodingState* chosen = nullptr;
    const size_t count = InEdgeCount(selection_lattice_, vertex);
    for (size_t k = 0; k < count && chosen == nullptr; ++k) {
      const DecodingState* state =
          selection_lattice_.in_edge_at(static_cast<int16_t>(vertex), static_cast<uint32_t>(k))
              ->state;
      if (state->start_vertex == start ||
          (state->start_vertex > start && SelectionReaches(start, state->start_vertex))) {
        chosen = state;
      }
    }
    if (chosen == nullptr) return false;
    reversed.push_back(chosen);
    vertex = chosen->start_vertex;
  }
  // Collected end-first, so the reverse iterators put the first state first.
  path->insert(path->begin(), reversed.rbegin(), reversed.rend());
  return true;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
