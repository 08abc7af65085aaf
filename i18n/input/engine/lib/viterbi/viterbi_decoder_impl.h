// ViterbiDecoderImpl: the incremental beam search behind ViterbiDecoder (viterbi_decoder.h).
//
// The lattice's vertices are input positions 0, 1, 2, ... Each vertex has two node tables: the
// regular one, whose nodes later states extend, and the final-state one, for paths whose newest
// state is final and so ends there. Vertex 0's regular table holds the root node only.
//
// AddState(start, end, state) closes the start vertex if it is still open (prunes it against the
// beam and sorts it by joint state), then extends every kept node of the start vertex by `state`
// into the open table of `end`. Because the start vertex is sorted by joint state, the nodes
// whose extensions recombine arrive one run after another: each run goes through the end table's
// small recombination group (at most `nbest` survive), and a run whose scoring context repeats
// is scored with a single delegate call. FinishAddState closes the vertices up to a given one so
// that their paths can be read. Nodes point back into the tables of earlier vertices, which stay
// untouched until ResetFrom resets a whole suffix of vertices.
//
// Not thread-safe: one instance is used by one thread at a time. The delegate is not owned and
// must outlive the decoder.
#ifndef I18N_INPUT_ENGINE_LIB_VITERBI_VITERBI_DECODER_IMPL_H_
#define I18N_INPUT_ENGINE_LIB_VITERBI_VITERBI_DECODER_IMPL_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "absl/log/log.h"
#include "i18n/input/engine/lib/viterbi/node_table.h"
#include "i18n/input/engine/lib/viterbi/top_n_vector.h"
#include "i18n/input/engine/lib/viterbi/viterbi_decoder_delegate.h"

namespace i18n_input {
namespace engine {
namespace lib {
namespace viterbi {

template <typename State>
class ViterbiDecoderImpl {
 public:
  // Sets up vertex 0 with the root node and reads the delegate's order and history support.
  ViterbiDecoderImpl(const ViterbiDecoderOptions& options,
                     ViterbiDecoderDelegate<State>* delegate);
  ViterbiDecoderImpl(const ViterbiDecoderImpl&) = delete;
  ViterbiDecoderImpl& operator=(const ViterbiDecoderImpl&) = delete;

  // Re-reads the delegate's n-gram order and history support; existing nodes stay.
  void RefreshData();
  // Forgets every node ending at `vertex` or later; the root survives.
  void ResetFrom(int vertex);
  // Extends the paths ending at `start` by `state` into vertex `end`. Logs an error and does
  // nothing when start >= end or start is negative.
  void AddState(int start, int end, const State* state);
  // Closes every open vertex from 1 up to `vertex`.
  void FinishAddState(int vertex);
  // Appends at most `nbest` best paths ending at `vertex`, best first, from its closed tables.
  void AppendBestPaths(int vertex, std::vector<Path<State>>* paths) const;
  // Whether the kept nodes of either table of `vertex` are not empty.
  bool HasBestPathEndAt(int vertex) const;

  int last_vertex() const { return last_vertex_; }
  const NodeTable<State>& node_table(int vertex) const { return *node_tables_[vertex]; }
  const NodeTable<State>& final_node_table(int vertex) const {
    return *final_node_tables_[vertex];
  }

 private:
  using Table = NodeTable<State>;

  void SetUseHistory(bool use_history);
  void PushRootNode();
  void GrowTablesTo(int vertex);
  void CloseStartVertex(Table* table);
  void ExtendByState(const Table& start_table, const State* state, Table* end_table);
  void ExtendByStateWithHistory(const Table& start_table, const State* state, Table* end_table);
  // The plain variant's increment for the new node; the delegate updates its context.
  float Score(Node<State>* node) const;
  static void BacktracePath(const Node<State>& node, Path<State>* path);

  int32_t ngram_order_ = 0;
  int32_t nbest_;
  float state_penalty_;
  float prune_beam_;
  uint32_t min_nodes_after_prune_;
  bool use_history_ = false;
  ViterbiDecoderDelegate<State>* delegate_;
  std::vector<std::unique_ptr<Table>> node_tables_;
  std::vector<std::unique_ptr<Table>> final_node_tables_;
  int32_t last_vertex_ = 0;
  NodeJointStateCompare<false> state_compare_;
  NodeJointStateCompare<true> history_compare_;
};

template <typename State>
ViterbiDecoderImpl<State>::ViterbiDecoderImpl(const ViterbiDecoderOptions& options,
                                              ViterbiDecoderDelegate<State>* delegate)
    : nbest_(static_cast<int32_t>(options.nbest)),
      state_penalty_(options.state_penalty),
      prune_beam_(options.prune_beam),
      min_nodes_after_prune_(options.keep_nbest_on_prune ? options.nbest : 0),
      delegate_(delegate) {
  constexpr size_t kTableReserve = 127;
  node_tables_.reserve(kTableReserve);
  final_node_tables_.reserve(kTableReserve);
  node_tables_.push_back(std::make_unique<Table>());
  final_node_tables_.push_back(std::make_unique<Table>());
  node_tables_[0]->Initialize(1, 1);
  PushRootNode();
  RefreshData();
}

template <typename State>
void ViterbiDecoderImpl<State>::RefreshData() {
  ngram_order_ = delegate_->GetNgramOrder();
  state_compare_.history_length = ngram_order_ - 1;
  history_compare_.history_length = ngram_order_ - 1;
  SetUseHistory(delegate_->IsHistorySupported());
}

template <typename State>
void ViterbiDecoderImpl<State>::SetUseHistory(bool use_history) {
  if (use_history_ == use_history) return;
  use_history_ = use_history;
  if (node_tables_.empty()) return;
  // The new root takes the old root's slot, so nodes pointing at the root stay valid.
  node_tables_[0]->reset();
  PushRootNode();
}

template <typename State>
void ViterbiDecoderImpl<State>::PushRootNode() {
  Node<State> root;
  root.history = use_history_ ? delegate_->SentenceStartHistory() : 0;
  root.context = delegate_->GetDefaultContext();
  node_tables_[0]->PushToGroup(root);
  node_tables_[0]->SortByJointStateIfNotEmpty(state_compare_);
}

template <typename State>
void ViterbiDecoderImpl<State>::ResetFrom(int vertex) {
  const int first = std::max(vertex, 1);
  for (int i = first; i <= last_vertex_; ++i) {
    node_tables_[i]->reset();
    final_node_tables_[i]->reset();
  }
  delegate_->ResetFrom(vertex);
  last_vertex_ = std::min(last_vertex_, std::max(vertex - 1, 0));
}

template <typename State>
void ViterbiDecoderImpl<State>::GrowTablesTo(int vertex) {
  const size_t count = static_cast<size_t>(vertex) + 1;
  if (count <= node_tables_.size()) return;
  if (static_cast<size_t>(vertex) >= node_tables_.capacity()) {
    node_tables_.reserve(static_cast<size_t>(vertex) + 127);
    final_node_tables_.reserve(static_cast<size_t>(vertex) + 127);
  }
  for (size_t i = node_tables_.size(); i < count; ++i) {
    node_tables_.push_back(std::make_unique<Table>());
    node_tables_.back()->Initialize(nbest_, delegate_->GetBeamWidth(static_cast<int>(i)));
    final_node_tables_.push_back(std::make_unique<Table>());
    final_node_tables_.back()->Initialize(nbest_, nbest_);
  }
}

template <typename State>
void ViterbiDecoderImpl<State>::CloseStartVertex(Table* table) {
  if (table->is_closed()) return;
  if (prune_beam_ > 0) {
    table->DynamicPrune(table->GetLargestNodeScore() - prune_beam_, min_nodes_after_prune_);
  }
  table->SortByJointStateIfNotEmpty(state_compare_);
}

template <typename State>
void ViterbiDecoderImpl<State>::AddState(int start, int end, const State* state) {
  if (start >= end || start < 0) {
    LOG(ERROR) << "Invalid vertex range: " << start << ", " << end;
    return;
  }
  GrowTablesTo(end);
  Table* start_table = node_tables_[start].get();
  CloseStartVertex(start_table);
  if (start_table->topn_nodes().empty()) return;
  Table* end_table = delegate_->IsFinalState(state) ? final_node_tables_[end].get()
                                                    : node_tables_[end].get();
  if (end_table->is_closed()) return;
  if (use_history_) {
    ExtendByStateWithHistory(*start_table, state, end_table);
  } else {
    ExtendByState(*start_table, state, end_table);
  }
  last_vertex_ = std::max(last_vertex_, end);
}

// Extends each kept node D of the start vertex by `state`. Consecutive nodes of the start vertex
// that agree on their first n-2 states give extensions of one recombination group; those that
// also agree on their (n-1)th state give the delegate the same n-gram, so the increment of the
// run's first node (the reference) is reused.
template <typename State>
void ViterbiDecoderImpl<State>::ExtendByState(const Table& start_table, const State* state,
                                              Table* end_table) {
  const auto& from = start_table.topn_nodes();
  Node<State> node;
  node.state = state;
  node.prev = &from[0];
  node.score = from[0].score;
  delegate_->PrepareContext(state, &node.context);
  const uint64_t prepared_context = node.context;

  // Every new group starts with a flush, also when its first extension is refused: otherwise a
  // later member of the group would compete with the previous group's nodes.
  end_table->FlushNBestGroup();
  float increment = -std::numeric_limits<float>::infinity();
  bool accepted = false;
  if (delegate_->PrecheckNGram(NGram<State>{ngram_order_, &node, 0})) {
    increment = Score(&node);
    node.score = from[0].score + increment + state_penalty_;
    end_table->PushToGroup(node);
    accepted = true;
  }
  const Node<State>* reference = &from[0];

  for (size_t i = 1; i < from.size(); ++i) {
    const Node<State>& d = from[i];
    node.prev = &d;
    node.context = prepared_context;
    const bool new_group =
        ngram_order_ >= 3 && StateChainsDiffer(&d, reference, ngram_order_ - 2);
    const bool score_afresh =
        new_group || nbest_ == 1 ||
        (ngram_order_ >= 2 && StateChainsDiffer(&d, reference, ngram_order_ - 1));
    if (!score_afresh) {
      if (accepted) {
        node.score = d.score + increment + state_penalty_;
        end_table->PushToGroup(node);
      }
      continue;
    }
    if (new_group) end_table->FlushNBestGroup();
    accepted = delegate_->PrecheckNGram(NGram<State>{ngram_order_, &node, 0});
    if (accepted) {
      increment = Score(&node);
      node.score = d.score + increment + state_penalty_;
      end_table->PushToGroup(node);
    }
    reference = &d;
  }
}

// As ExtendByState, but the start vertex is grouped by history value: extensions of nodes with
// the history of the reference node reuse its increment, and a recombination group is a run of
// pushes that reach the same history.
template <typename State>
void ViterbiDecoderImpl<State>::ExtendByStateWithHistory(const Table& start_table,
                                                         const State* state, Table* end_table) {
  const auto& from = start_table.topn_nodes();
  Node<State> node;
  node.state = state;
  node.prev = &from[0];
  node.score = from[0].score;
  delegate_->PrepareContext(state, &node.context);
  const uint64_t prepared_context = node.context;

  end_table->FlushNBestGroup();
  float increment = -std::numeric_limits<float>::infinity();
  bool accepted = false;
  uint64_t last_pushed_history = 0;
  if (delegate_->PrecheckNGram(NGram<State>{ngram_order_, &node, from[0].history})) {
    increment = delegate_->GetHmmScore(NGram<State>{ngram_order_, &node, from[0].history},
                                       &node.history, &node.context);
    node.score = from[0].score + increment + state_penalty_;
    end_table->PushToGroup(node);
    accepted = true;
    last_pushed_history = node.history;
  }
  uint64_t reference_history = from[0].history;

  for (size_t i = 1; i < from.size(); ++i) {
    const Node<State>& d = from[i];
    node.prev = &d;
    node.context = prepared_context;
    if (nbest_ != 1 && d.history == reference_history) {
      // Same history as the reference: same increment, same resulting history.
      if (!accepted) continue;
    } else {
      const NGram<State> ngram{ngram_order_, &node, d.history};
      accepted = delegate_->PrecheckNGram(ngram);
      reference_history = d.history;
      if (!accepted) continue;
      increment = delegate_->GetHmmScore(ngram, &node.history, &node.context);
    }
    node.score = d.score + increment + state_penalty_;
    if (node.history != last_pushed_history) end_table->FlushNBestGroup();
    end_table->PushToGroup(node);
    last_pushed_history = node.history;
  }
}

template <typename State>
float ViterbiDecoderImpl<State>::Score(Node<State>* node) const {
  return delegate_->GetHmmScore(NGram<State>{ngram_order_, node, 0}, nullptr, &node->context);
}

template <typename State>
void ViterbiDecoderImpl<State>::FinishAddState(int vertex) {
  const int last = std::min(last_vertex_, vertex);
  for (int i = 1; i <= last; ++i) {
    float floor = std::numeric_limits<float>::lowest();
    Table* regular = node_tables_[i].get();
    Table* final_table = final_node_tables_[i].get();
    if (!regular->is_closed()) {
      if (prune_beam_ > 0) {
        floor = regular->GetLargestNodeScore() - prune_beam_;
        regular->DynamicPrune(floor, min_nodes_after_prune_);
      }
      if (use_history_) {
        regular->SortByJointStateIfNotEmpty(history_compare_);
      } else {
        regular->SortByJointStateIfNotEmpty(state_compare_);
      }
    }
    if (!final_table->is_closed()) {
      if (prune_beam_ > 0) {
        // Final paths are also held to the beam below the regular table's best when that table
        // was pruned in this same pass.
        final_table->DynamicPrune(
            std::max(final_table->GetLargestNodeScore() - prune_beam_, floor),
            min_nodes_after_prune_);
      }
      if (use_history_) {
        final_table->SortByJointStateIfNotEmpty(history_compare_);
      } else {
        final_table->SortByJointStateIfNotEmpty(state_compare_);
      }
    }
  }
}

template <typename State>
void ViterbiDecoderImpl<State>::AppendBestPaths(int vertex,
                                                std::vector<Path<State>>* paths) const {
  if (vertex <= 0 || vertex > last_vertex_) return;
  const Table& regular = *node_tables_[vertex];
  const Table& final_table = *final_node_tables_[vertex];
  const size_t nbest = static_cast<size_t>(nbest_);
  size_t n = 0;
  if (regular.is_closed()) n = std::min(nbest, regular.topn_nodes().size());
  if (final_table.is_closed()) n = std::min(n + final_table.topn_nodes().size(), nbest);
  if (n == 0) return;

  TopNVector<Node<State>, NodeScoreCompare, true> best(n);
  for (const Table* table : {&regular, &final_table}) {
    if (!table->is_closed()) continue;
    for (size_t i = 0; i < table->topn_nodes().size(); ++i) best.push(table->topn_nodes()[i]);
  }
  best.sort(NodeScoreCompare());
  const size_t first = paths->size();
  paths->resize(first + best.size());
  for (size_t j = 0; j < best.size(); ++j) {
    Path<State>& path = (*paths)[first + j];
    path.score = best[j].score;
    path.origin = 0;
    BacktracePath(best[j], &path);
  }
}

template <typename State>
void ViterbiDecoderImpl<State>::BacktracePath(const Node<State>& node, Path<State>* path) {
  const size_t first = path->states.size();
  for (const Node<State>* n = &node; n != nullptr && n->state != nullptr; n = n->prev) {
    path->states.push_back(n->state);
  }
  std::reverse(path->states.begin() + static_cast<std::ptrdiff_t>(first), path->states.end());
}

template <typename State>
bool ViterbiDecoderImpl<State>::HasBestPathEndAt(int vertex) const {
  if (vertex <= 0 || vertex > last_vertex_) return false;
  return !node_tables_[vertex]->topn_nodes().empty() ||
         !final_node_tables_[vertex]->topn_nodes().empty();
}

}  // namespace viterbi
}  // namespace lib
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_VITERBI_VITERBI_DECODER_IMPL_H_
