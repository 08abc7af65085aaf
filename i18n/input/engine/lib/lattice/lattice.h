// Lattice: the edges of a lattice over 16-bit vertices, kept per end vertex, with the
// connectivity records of VertexConnectivityBitmaps.
//
// For every end vertex the lattice owns a TopNVector of its in-edges, created when the first edge
// into the vertex arrives and bounded by the in-edge limit of that moment: a vertex keeps only its
// best in-edges under `Comparator`, and readers see them in the vector's storage order. Edges not
// kept still count as connections in the bitmaps.
//
//   Lattice<ScoredEdge, ScoredEdgeComparator> lattice(/*max_in_edge_num=*/10);
//   lattice.AddEdge({0, 1, -1.0f});
//   for (uint32_t i = 0; const ScoredEdge* e = lattice.mutable_in_edge_at(1, i); ++i) Use(*e);
//
// An edge type names its vertices either `start` and `end` or `start_vertex` and `end_vertex`.
// Callers add edges in order of non-decreasing end vertex. Edge pointers stay valid until the
// lattice is reset from their end vertex, but a later push into the same vertex may move another
// edge into their slot. Not thread-safe.
#ifndef I18N_INPUT_ENGINE_LIB_LATTICE_LATTICE_H_
#define I18N_INPUT_ENGINE_LIB_LATTICE_LATTICE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "i18n/input/engine/lib/lattice/vertex_connectivity_bitmaps.h"
#include "i18n/input/engine/lib/viterbi/top_n_vector.h"

namespace i18n_input {
namespace engine {
namespace lib {
namespace lattice {

namespace lattice_internal {

// The vertices of an edge, whichever pair of member names its type uses.
template <typename Edge>
auto StartVertex(const Edge& edge, int) -> decltype(static_cast<int>(edge.start_vertex)) {
  return edge.start_vertex;
}
template <typename Edge>
auto StartVertex(const Edge& edge, long) -> decltype(static_cast<int>(edge.start)) {
  return edge.start;
}
template <typename Edge>
auto EndVertex(const Edge& edge, int) -> decltype(static_cast<int>(edge.end_vertex)) {
  return edge.end_vertex;
}
template <typename Edge>
auto EndVertex(const Edge& edge, long) -> decltype(static_cast<int>(edge.end)) {
  return edge.end;
}

}  // namespace lattice_internal

template <typename Edge>
int StartVertexOf(const Edge& edge) {
  return lattice_internal::StartVertex(edge, 0);
}
template <typename Edge>
int EndVertexOf(const Edge& edge) {
  return lattice_internal::EndVertex(edge, 0);
}

template <typename Edge, typename Comparator, bool kFlag = false>
class Lattice {
 public:
  using VertexConnectivityBitmaps = lattice::VertexConnectivityBitmaps;
  using InEdges = TopNVector<Edge, Comparator, kFlag>;

  explicit Lattice(uint32_t max_in_edge_num = 0) : max_in_edge_num_(max_in_edge_num) {}
  Lattice(const Lattice&) = delete;
  Lattice& operator=(const Lattice&) = delete;

  // Stores `edge` among the in-edges of its end vertex (a full vector keeps the better edges)
  // and records the connection. Returns false and stores nothing unless 0 <= start < end.
  bool AddEdge(const Edge& edge) {
    const int start = StartVertexOf(edge);
    const int end = EndVertexOf(edge);
    if (start < 0 || start >= end) return false;
    const size_t slot = static_cast<size_t>(end);
    if (in_edges_.size() <= slot) in_edges_.resize(slot + 1);
    if (in_edges_[slot] == nullptr) in_edges_[slot] = std::make_unique<InEdges>(max_in_edge_num_);
    in_edges_[slot]->push(edge);
    vertex_count_ = std::max<int64_t>(vertex_count_, end + 1);
    bitmaps_.AddEdge(static_cast<int16_t>(start), static_cast<int16_t>(end));
    return true;
  }

  // The `index`-th kept in-edge of `vertex` in storage order, or null.
  Edge* mutable_in_edge_at(int16_t vertex, uint32_t index) {
    InEdges* edges = mutable_in_edges(vertex);
    if (edges == nullptr || index >= edges->size()) return nullptr;
    return &(*edges)[index];
  }
  const Edge* in_edge_at(int16_t vertex, uint32_t index) const {
    const InEdges* edges = in_edges(vertex);
    if (edges == nullptr || index >= edges->size()) return nullptr;
    return &(*edges)[index];
  }

  // The in-edge vector of `vertex`, or null when no edge into it was stored.
  InEdges* mutable_in_edges(int16_t vertex) {
    if (vertex < 0 || vertex >= vertex_count_ || static_cast<size_t>(vertex) >= in_edges_.size()) {
      return nullptr;
    }
    return in_edges_[vertex].get();
  }
  const InEdges* in_edges(int16_t vertex) const {
    return const_cast<Lattice*>(this)->mutable_in_edges(vertex);
  }

  // Drops `vertex` and every later vertex with their edges and records; nothing when `vertex` is
  // negative or not below the vertex count.
  void ResetFrom(int16_t vertex) {
    if (vertex < 0 || vertex >= vertex_count_) return;
    if (in_edges_.size() > static_cast<size_t>(vertex)) in_edges_.resize(vertex);
    bitmaps_.ResetFrom(vertex);
    vertex_count_ = vertex;
  }

  // One more than the greatest end vertex stored since the last reset; 0 when empty.
  int64_t vertex_count() const { return vertex_count_; }
  // The limit given to in-edge vectors created from now on.
  uint32_t max_in_edge_num() const { return max_in_edge_num_; }
  void set_max_in_edge_num(uint32_t limit) { max_in_edge_num_ = limit; }
  const VertexConnectivityBitmaps& bitmaps() const { return bitmaps_; }

 private:
  std::vector<std::unique_ptr<InEdges>> in_edges_;
  VertexConnectivityBitmaps bitmaps_;
  int64_t vertex_count_ = 0;
  uint32_t max_in_edge_num_;
};

}  // namespace lattice
}  // namespace lib
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_LATTICE_LATTICE_H_
