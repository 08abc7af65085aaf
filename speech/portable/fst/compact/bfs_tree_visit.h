// The breadth-first visit that numbers the states of a split-compact FST.
//
//   BfsTreeData<StdArc> data = BfsTreeVisit(fst);
//   data.state_map[input_state];  // new id, or -1 when the start state cannot reach it
//
// From the start state, states get new ids in the order the visit discovers them: the start state
// 0, and the k-th tree arc met (counting from 0) reaches new id k + 1. A tree arc is the arc that
// first reaches its next state; every other arc (to a state already reached, the state itself
// included) is a non-tree arc. States the start state cannot reach get no id, and an FST without
// a start state gives no states at all.
#ifndef SPEECH_PORTABLE_FST_COMPACT_BFS_TREE_VISIT_H_
#define SPEECH_PORTABLE_FST_COMPACT_BFS_TREE_VISIT_H_

#include <utility>
#include <vector>

#include "compat/nlp_fst/openfst.h"

namespace speech {

template <class Arc>
struct BfsTreeData {
  using StateId = typename Arc::StateId;

  // An arc of the input FST, with its input next state, and whether it is a tree arc.
  struct TaggedArc {
    Arc arc;
    bool is_tree_arc;
  };

  // States reached so far; the next new id.
  StateId num_states = 0;
  // New id of each input state, -1 (kNoStateId) where the visit did not reach it; long enough to
  // cover the largest reached input state id.
  std::vector<StateId> state_map;
  // The arcs of each reached input state in input order, indexed by input state id.
  std::vector<std::vector<TaggedArc>> arcs_by_state;

  // Gives input state `s` the next new id.
  void AddState(StateId s) {
    if (static_cast<size_t>(s) >= state_map.size()) {
      state_map.resize(s + 1, fst::kNoStateId);
      arcs_by_state.resize(s + 1);
    }
    state_map[s] = num_states++;
  }
  void AddTreeArc(StateId s, const Arc& arc) { arcs_by_state[s].push_back({arc, true}); }
  void AddNonTreeArc(StateId s, const Arc& arc) { arcs_by_state[s].push_back({arc, false}); }
};

namespace detail {

// An OpenFst state visitor that fills a `BfsTreeData`.
template <class Arc>
class BfsTreeVisitor {
 public:
  using StateId = typename Arc::StateId;

  void InitVisit(const fst::Fst<Arc>& /*fst*/) {}
  bool InitState(StateId s, StateId /*root*/) {
    data_.AddState(s);
    return true;
  }
  bool WhiteArc(StateId s, const Arc& arc) {
    data_.AddTreeArc(s, arc);
    return true;
  }
  bool GreyArc(StateId s, const Arc& arc) {
    data_.AddNonTreeArc(s, arc);
    return true;
  }
  bool BlackArc(StateId s, const Arc& arc) {
    data_.AddNonTreeArc(s, arc);
    return true;
  }
  void FinishState(StateId /*s*/) {}
  void FinishVisit() {}

  BfsTreeData<Arc>& data() { return data_; }

 private:
  BfsTreeData<Arc> data_;
};

}  // namespace detail

// Visits `fst` breadth-first from its start state, taking every arc.
template <class Arc>
BfsTreeData<Arc> BfsTreeVisit(const fst::Fst<Arc>& fst) {
  detail::BfsTreeVisitor<Arc> visitor;
  fst::FifoQueue<typename Arc::StateId> queue;
  fst::Visit(fst, &visitor, &queue, fst::AnyArcFilter<Arc>(), /*access_only=*/true);
  return std::move(visitor.data());
}

}  // namespace speech

#endif  // SPEECH_PORTABLE_FST_COMPACT_BFS_TREE_VISIT_H_
