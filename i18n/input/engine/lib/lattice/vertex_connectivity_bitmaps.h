// VertexConnectivityBitmaps: which vertices of a lattice reach which, kept up to date edge by
// edge as the lattice grows. For every vertex v it records the start vertices of the edges stored
// into v (`direct_edges`), every vertex from which v can be reached through stored edges
// (`reachable_from`), and the smallest start vertex of an edge into v (`min_start_vertex`).
//
// A vertex has a record once an edge into it or into a later vertex was recorded.
// Edges must arrive with their start vertex's records already final, which holds when the lattice
// grows forward (edges in order of non-decreasing end vertex, start < end). Not thread-safe.
#ifndef I18N_INPUT_ENGINE_LIB_LATTICE_VERTEX_CONNECTIVITY_BITMAPS_H_
#define I18N_INPUT_ENGINE_LIB_LATTICE_VERTEX_CONNECTIVITY_BITMAPS_H_

#include <cstdint>
#include <vector>

namespace i18n_input {
namespace engine {
namespace lib {
namespace lattice {

// No edge ends at the vertex (in the minimum-start table).
inline constexpr int16_t kMaxVertexIndex = 32767;

class VertexConnectivityBitmaps {
 public:
  // Records an edge from `start` to `end`; nothing for start < 0 or start >= end.
  void AddEdge(int16_t start, int16_t end);
  // Whether an edge from `start` to `end` was recorded.
  bool HasEdge(int16_t start, int16_t end) const;
  // Whether `from` reaches `to` through recorded edges: false when from > to or `to` has no
  // record, true when from = to.
  bool IsReachable(int16_t from, int16_t to) const;
  // The smallest start of an edge recorded into `vertex`; kMaxVertexIndex when none.
  int16_t MinStartVertex(int16_t vertex) const;
  // Forgets the records of `vertex` and every later vertex.
  void ResetFrom(int16_t vertex);
  // Clears the records of every vertex strictly between `first` and min(`last` + 1, last vertex)
  // that cannot reach the last vertex (the vertices whose in-edges Lattice::Compact drops). The
  // last vertex is the one with the highest record. Vertex numbers stay.
  void Compact(int16_t first, int16_t last);

  // Row v: bit u set when v is reachable from u. Row v has at least v bits once an edge into v
  // was recorded.
  const std::vector<std::vector<bool>>& reachable_from() const { return reachable_from_; }
  // Row v: bit u set when an edge from u to v was recorded.
  const std::vector<std::vector<bool>>& direct_edges() const { return direct_edges_; }
  // Entry v: the smallest start of an edge into v; kMaxVertexIndex when none.
  const std::vector<int16_t>& min_start_vertex() const { return min_start_vertex_; }

 private:
  std::vector<std::vector<bool>> reachable_from_;
  std::vector<std::vector<bool>> direct_edges_;
  std::vector<int16_t> min_start_vertex_;
};

}  // namespace lattice
}  // namespace lib
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_LATTICE_VERTEX_CONNECTIVITY_BITMAPS_H_
