// NodeTable: the partial paths of the Viterbi decoder that end at one vertex, and the two orders
// the decoder sorts them by.
//
// A table is open while extensions are added to it. Each extension goes into `nbest_group`, the
// current recombination group (paths that will score every later extension alike, bounded by
// `nbest`); FlushNBestGroup hands the survivors to `topn_nodes`, bounded by the vertex's beam
// width. Closing sorts `topn_nodes` by joint state so that the paths of one recombination group
// stand together when the decoder extends them.
//
// Invariant the decoder relies on: a closed table is not modified until reset(), so nodes of later
// vertices may point to the nodes of a closed table. Pushes into an open table may move its nodes:
// nothing points into an open table.
#ifndef I18N_INPUT_ENGINE_LIB_VITERBI_NODE_TABLE_H_
#define I18N_INPUT_ENGINE_LIB_VITERBI_NODE_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "absl/strings/str_format.h"
#include "i18n/input/engine/lib/viterbi/top_n_vector.h"
#include "i18n/input/engine/lib/viterbi/viterbi_decoder_delegate.h"

namespace i18n_input {
namespace engine {
namespace lib {
namespace viterbi {

// Higher score first.
struct NodeScoreCompare {
  template <typename State>
  bool operator()(const Node<State>& a, const Node<State>& b) const {
    return a.score > b.score;
  }
};

// Groups nodes of equal joint state together, best first. By state sequence (kByHistory false):
// the last `history_length` states of the two paths decide, compared by address; when they agree
// or both chains reach the root, the higher score comes first. By history: equal histories
// order by score, higher first; otherwise the smaller history comes first.
template <bool kByHistory>
struct NodeJointStateCompare {
  int32_t history_length = 0;

  template <typename State>
  bool operator()(const Node<State>& a, const Node<State>& b) const {
    if (kByHistory) {
      if (a.history != b.history) return a.history < b.history;
      return a.score > b.score;
    }
    const Node<State>* x = &a;
    const Node<State>* y = &b;
    for (int32_t i = 0; i < history_length; ++i) {
      if (x->state != y->state) return std::less<const State*>()(x->state, y->state);
      if (x->state == nullptr) break;  // both chains reached the root
      x = x->prev;
      y = y->prev;
    }
    return a.score > b.score;
  }
};

// True when the state chains starting at `a` and `b` differ within their first `length` nodes;
// chains that both reach the root before then agree.
template <typename State>
bool StateChainsDiffer(const Node<State>* a, const Node<State>* b, int32_t length) {
  for (int32_t i = 0; i < length; ++i) {
    if (a->state != b->state) return true;
    if (a->state == nullptr) return false;
    a = a->prev;
    b = b->prev;
  }
  return false;
}

template <typename State>
class NodeTable {
 public:
  using NodeVector = TopNVector<Node<State>, NodeScoreCompare, true>;

  NodeTable() : nbest_group_(0), topn_nodes_(0) {}
  NodeTable(const NodeTable&) = delete;
  NodeTable& operator=(const NodeTable&) = delete;

  // Empties the table, releases its storage and sets the group and beam limits.
  void Initialize(int group_limit, int topn_limit) {
    nbest_group_ = NodeVector(static_cast<size_t>(group_limit < 0 ? 0 : group_limit));
    topn_nodes_ = NodeVector(static_cast<size_t>(topn_limit < 0 ? 0 : topn_limit));
    is_sorted_by_joint_states_ = false;
  }

  // Empties the table and opens it; the limits and storage stay.
  void reset() {
    nbest_group_.clear();
    topn_nodes_.clear();
    is_sorted_by_joint_states_ = false;
  }

  bool is_closed() const { return is_sorted_by_joint_states_; }

  // Adds a node to the current recombination group of an open table.
  void PushToGroup(const Node<State>& node) { nbest_group_.push(node); }

  // Moves the survivors of the current recombination group into the table.
  void FlushNBestGroup() {
    for (size_t i = 0; i < nbest_group_.size(); ++i) topn_nodes_.push(nbest_group_[i]);
    nbest_group_.clear();
  }

  // Flushes, then returns the best kept score; the lowest finite float when the table is empty.
  float GetLargestNodeScore() {
    FlushNBestGroup();
    float largest = std::numeric_limits<float>::lowest();
    for (size_t i = 0; i < topn_nodes_.size(); ++i) {
      if (topn_nodes_[i].score > largest) largest = topn_nodes_[i].score;
    }
    return largest;
  }

  // Drops the worst nodes scoring below `threshold` while more than `minimum` are kept.
  void DynamicPrune(float threshold, size_t minimum) {
    while (topn_nodes_.size() > minimum && topn_nodes_.back().score < threshold) topn_nodes_.pop();
  }

  // Flushes and, when any node is kept, sorts the nodes with `compare` and closes the table. An
  // empty table stays open.
  template <typename Compare>
  void SortByJointStateIfNotEmpty(const Compare& compare) {
    FlushNBestGroup();
    if (topn_nodes_.empty()) return;
    topn_nodes_.sort(compare);
    is_sorted_by_joint_states_ = true;
  }

  // The kept nodes: sorted by joint state once the table is closed.
  const NodeVector& topn_nodes() const { return topn_nodes_; }
  const NodeVector& nbest_group() const { return nbest_group_; }

  std::string DebugString() const {
    std::string out = absl::StrFormat("Is sorted by joint states: %d\nTopn nodes size: %u",
                                      is_sorted_by_joint_states_ ? 1 : 0, topn_nodes_.size());
    for (size_t i = 0; i < topn_nodes_.size(); ++i) {
      out += "\n  " + NodeDebugString(topn_nodes_[i]);
    }
    absl::StrAppendFormat(&out, "\nNBest group size: %u", nbest_group_.size());
    for (size_t i = 0; i < nbest_group_.size(); ++i) {
      out += "\n  " + NodeDebugString(nbest_group_[i]);
    }
    return out;
  }

  static std::string NodeDebugString(const Node<State>& node) {
    return absl::StrFormat("%p:\t%p, %f, %p>", static_cast<const void*>(&node),
                           static_cast<const void*>(node.state), node.score,
                           static_cast<const void*>(node.prev));
  }

 private:
  bool is_sorted_by_joint_states_ = false;
  NodeVector nbest_group_;
  NodeVector topn_nodes_;
};

}  // namespace viterbi
}  // namespace lib
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_VITERBI_NODE_TABLE_H_
