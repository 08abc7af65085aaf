// SelectedLatticeEdge: an edge of a selection lattice, pointing at a state of another lattice
// that the user fixed, and SelectedLatticeEdgeComparator, under which a vertex of the selection
// keeps the selected states that start latest.
//
// The state is not copied: the edge stays valid only while the lattice holding the state keeps
// it. The edge's vertices are the state's, copied when the edge is made.
#ifndef I18N_INPUT_ENGINE_LIB_LATTICE_SELECTED_LATTICE_EDGE_H_
#define I18N_INPUT_ENGINE_LIB_LATTICE_SELECTED_LATTICE_EDGE_H_

#include <cstdint>

namespace i18n_input {
namespace engine {
namespace lib {
namespace lattice {

template <typename State>
struct SelectedLatticeEdge {
  explicit SelectedLatticeEdge(const State* selected)
      : state(selected), start_vertex(selected->start_vertex), end_vertex(selected->end_vertex) {}

  const State* state;
  int16_t start_vertex;
  int16_t end_vertex;
};

// Edge a ranks before edge b when its state starts at a later vertex.
template <typename State>
struct SelectedLatticeEdgeComparator {
  bool operator()(const SelectedLatticeEdge<State>& a, const SelectedLatticeEdge<State>& b) const {
    return a.state->start_vertex > b.state->start_vertex;
  }
};

}  // namespace lattice
}  // namespace lib
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_LATTICE_SELECTED_LATTICE_EDGE_H_
