// ScoredEdge, the edge the lattice best-path recorders record, and ScoredEdgeComparator, the
// order by score that the engine's lattices keep their in-edges by.
#ifndef I18N_INPUT_ENGINE_HMM_LIB_LATTICE_SCORED_EDGE_H_
#define I18N_INPUT_ENGINE_HMM_LIB_LATTICE_SCORED_EDGE_H_

#include <cstdint>

namespace i18n_input {
namespace engine {
namespace hmm {

struct ScoredEdge {
  int16_t start;
  int16_t end;
  float score;  // log domain, higher is better
};

// Ranks any edge type with a `score` member: a is before b when it scores higher. No tie-break:
// edges of equal score rank equal.
struct ScoredEdgeComparator {
  template <typename Edge>
  bool operator()(const Edge& a, const Edge& b) const {
    return a.score > b.score;
  }
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_LIB_LATTICE_SCORED_EDGE_H_
