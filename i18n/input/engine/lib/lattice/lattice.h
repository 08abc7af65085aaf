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
// Compact drops the in-edges of vertices that can no longer reach the last vertex;
// ExtractTopInEdges moves a vertex's best in-edges to the front; OutEdgeIterator walks the edges
// leaving a vertex.
//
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

  // Drops the in-edges of every vertex strictly between `first` and min(`last` + 1, last vertex)
  // from which the last vertex cannot be reached, and clears their connectivity records. Vertex
  // numbers stay.
  void Compact(int16_t first, int16_t last) {
    if (vertex_count_ == 0) return;
    const int last_vertex = static_cast<int>(vertex_count_ - 1);
    const int bound = std::min(last + 1, last_vertex);
    for (int v = std::max(first + 1, 0); v < bound; ++v) {
      if (static_cast<size_t>(v) >= in_edges_.size()) break;
      if (!bitmaps_.IsReachable(static_cast<int16_t>(v), static_cast<int16_t>(last_vertex))) {
        in_edges_[v].reset();
      }
    }
    bitmaps_.Compact(first, last);
  }

  // Moves the `n` best in-edges of `vertex` to the front of its list, in no particular order,
  // the others behind them. Nothing when the vertex has no in-edge or `n` is 0 or not below the
  // number of kept in-edges.
  void ExtractTopInEdges(int16_t vertex, int n) {
    InEdges* edges = mutable_in_edges(vertex);
    if (edges == nullptr || n <= 0) return;
    edges->extract_top(static_cast<size_t>(n));
  }

  // Walks the kept edges that start at `start`: end vertices ascending up to `last`, each end
  // vertex's edges in storage order. End vertices without a direct edge from `start` are skipped,
  // and with `check_reachable` also those from which `last` cannot be reached.
  //
  //   for (Lattice::OutEdgeIterator it(&lattice, start, last, true); !it.Done(); it.Next()) {
  //     Use(it.edge(), it.end_vertex(), it.index());
  //   }
  class OutEdgeIterator {
   public:
    OutEdgeIterator(const Lattice* lattice, int start, int last, bool check_reachable)
        : lattice_(lattice),
          start_(start),
          last_(last),
          check_reachable_(check_reachable),
          end_(start) {
      NextEndVertex();
      SkipToEdgeFromStart();
    }

    bool Done() const { return end_ > last_; }
    void Next() {
      ++index_;
      SkipToEdgeFromStart();
    }
    const Edge& edge() const { return *lattice_->in_edge_at(static_cast<int16_t>(end_), index_); }
    int end_vertex() const { return end_; }
    // The edge's position among the in-edges of its end vertex.
    uint32_t index() const { return index_; }

   private:
    // Moves to the next end vertex with a direct edge from the start (that reaches the last
    // vertex, when checked), at its first in-edge.
    void NextEndVertex() {
      const VertexConnectivityBitmaps& bitmaps = lattice_->bitmaps();
      for (++end_; end_ <= last_; ++end_) {
        if (!bitmaps.HasEdge(static_cast<int16_t>(start_), static_cast<int16_t>(end_))) continue;
        if (check_reachable_ &&
            !bitmaps.IsReachable(static_cast<int16_t>(end_), static_cast<int16_t>(last_))) {
          continue;
        }
        break;
      }
      index_ = 0;
    }

    // Advances to the next kept edge starting at the start vertex, if any.
    void SkipToEdgeFromStart() {
      while (!Done()) {
        const Edge* edge = lattice_->in_edge_at(static_cast<int16_t>(end_), index_);
        if (edge == nullptr) {
          NextEndVertex();
        } else if (StartVertexOf(*edge) != start_) {
          ++index_;
        } else {
          return;
        }
      }
    }

    const Lattice* lattice_;
    int start_;
    int last_;
    bool check_reachable_;
    int end_;
    uint32_t index_ = 0;
  };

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
