/*
 * Keeps reachability rows up to date edge by edge: each new edge from start to end merges the row
 * of start into the row of end, so a row is right only if the row of start was final when the edge
 * came. Tables are indexed by end vertex and grow on demand; Compact clears rows and ResetFrom
 * truncates them.
 */
#include "i18n/input/engine/lib/lattice/vertex_connectivity_bitmaps.h"

#include <algorithm>
#include <cstddef>

namespace i18n_input {
namespace engine {
namespace lib {
namespace lattice {

void VertexConnectivityBitmaps::AddEdge(int16_t start, int16_t end) {
  // A refused edge leaves every table untouched.
  if (start < 0 || start >= end) return;
  const size_t rows = static_cast<size_t>(end) + 1;
  if (min_start_vertex_.size() < rows) min_start_vertex_.resize(rows, kMaxVertexIndex);
  min_start_vertex_[end] = std::min(min_start_vertex_[end], start);
  // A repeated edge stops here, since its reachability and direct bits are already set.
  if (HasEdge(start, end)) return;

  if (reachable_from_.size() < rows) reachable_from_.resize(rows);
  std::vector<bool>& reached = reachable_from_[end];
  // Row end gets `end` bits, enough for any start below end; rows only grow.
  if (reached.size() < static_cast<size_t>(end)) reached.resize(end, false);
  const std::vector<bool>& through = reachable_from_[start];
  // Every vertex reaching start now reaches end: after 0 to 1, row 1 is {0}; adding 1 to 3 copies
  // it and then sets bit 1, giving row 3 {0, 1}.
  for (size_t u = 0; u < through.size(); ++u) {
    if (through[u]) reached[u] = true;
  }
  reached[start] = true;

  if (direct_edges_.size() < rows) direct_edges_.resize(rows);
  std::vector<bool>& direct = direct_edges_[end];
  if (direct.size() < static_cast<size_t>(end)) direct.resize(end, false);
  direct[start] = true;
}

bool VertexConnectivityBitmaps::HasEdge(int16_t start, int16_t end) const {
  if (start < 0 || start >= end) return false;
  if (static_cast<size_t>(end) >= direct_edges_.size()) return false;
  const std::vector<bool>& direct = direct_edges_[end];
  return static_cast<size_t>(start) < direct.size() && direct[start];
}

bool VertexConnectivityBitmaps::IsReachable(int16_t from, int16_t to) const {
  // A `to` with no row is refused before the equality test, so (0, 0) on empty tables is false.
  if (from > to || to < 0 || static_cast<size_t>(to) >= reachable_from_.size()) return false;
  // Any recorded vertex reaches itself, even when no edge enters it.
  if (from == to) return true;
  const std::vector<bool>& reached = reachable_from_[to];
  return from >= 0 && static_cast<size_t>(from) < reached.size() && reached[from];
}

int16_t VertexConnectivityBitmaps::MinStartVertex(int16_t vertex) const {
  if (vertex < 0 || static_cast<size_t>(vertex) >= min_start_vertex_.size()) {
    return kMaxVertexIndex;
  }
  return min_start_vertex_[vertex];
}

void VertexConnectivityBitmaps::Compact(int16_t first, int16_t last) {
  if (reachable_from_.empty()) return;
  // The last vertex is the highest row, that is the greatest recorded end.
  const int last_vertex = static_cast<int>(reachable_from_.size()) - 1;
  const int bound = std::min(last + 1, last_vertex);
  for (int v = std::max(first + 1, 0); v < bound; ++v) {
    // Vertices at or above bound are never cleared, so the last vertex's row stays the same
    // throughout the loop.
    if (IsReachable(static_cast<int16_t>(v), static_cast<int16_t>(last_vertex))) continue;
    // Cleared, not erased, so vertex numbers keep their rows.
    reachable_from_[v].clear();
    if (static_cast<size_t>(v) < direct_edges_.size()) direct_edges_[v].clear();
    if (static_cast<size_t>(v) < min_start_vertex_.size()) min_start_vertex_[v] = kMaxVertexIndex;
  }
}

void VertexConnectivityBitmaps::ResetFrom(int16_t vertex) {
  // A negative vertex clamps to 0 and empties every table; each resize only shrinks.
  const size_t keep = static_cast<size_t>(std::max<int16_t>(vertex, 0));
  if (reachable_from_.size() > keep) reachable_from_.resize(keep);
  if (direct_edges_.size() > keep) direct_edges_.resize(keep);
  if (min_start_vertex_.size() > keep) min_start_vertex_.resize(keep);
}

}  // namespace lattice
}  // namespace lib
}  // namespace engine
}  // namespace i18n_input
