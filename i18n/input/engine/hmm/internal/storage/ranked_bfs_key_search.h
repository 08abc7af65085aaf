// RankedBFSKeySearch: the breadth-first key search of the word dictionaries that hands out the
// (key, value) pairs of every key the lattice spells, best ranking score first. Each matched key
// is one node holding its current pair; the nodes are ranked in an index heap whose top is the
// current result and are recycled through a pool.
//
// A dictionary's iterator derives from RankedBFSKeySearch<Derived, Node> (Node derives from
// RankedKeyMatch) and says what its pairs are:
//   bool MatchNode(Node* node)      fills a (possibly recycled) node from the trie search's
//                                   current match and places it on its first pair; false drops
//                                   the match;
//   bool UpdateNode(Node* node)     places the node on the pair at its position; false ends it;
//   bool StepDropsTop(Node* top)    called once the top's position has advanced; true when it has
//                                   already rearranged the heap;
//   void OnPrepare()                called as a preparation starts;
// and answers the pair questions (value, payloads, entry id, fingerprint) from Top().
// Thread-safety: one thread at a time, as every dictionary iterator.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_RANKED_BFS_KEY_SEARCH_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_RANKED_BFS_KEY_SEARCH_H_

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/free_list.h"
#include "i18n/input/engine/hmm/internal/storage/bfs_options_helper.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"
#include "i18n/input/engine/hmm/public/dictionary_interface.h"

namespace i18n_input {
namespace engine {
namespace hmm {

// What every matched key holds: its run in the key-value table and its place in it, the trie
// search's state and the scores.
struct RankedKeyMatch {
  uint32_t range_start = 0;
  uint32_t range_count = 0;
  uint32_t position = 0;
  uint32_t status_id = 0;
  uint32_t key_node_id = 0;
  std::string key;
  bool exact_match = false;
  float path_weight = 0;
  float ranking_score = 0;
};

template <typename Derived, typename Node>
class RankedBFSKeySearch : public DictionaryInterface::BFSIterator {
 public:
  // Matched nodes are recycled through a pool of this many cached nodes.
  static constexpr int kFreeListLength = 1000;

  RankedBFSKeySearch(TrieInterface::BFSIterator* trie_iterator,
                     const DictionaryInterface::BFSIteratorOptions& options)
      : trie_iterator_(trie_iterator), free_list_(kFreeListLength), options_(options) {}
  ~RankedBFSKeySearch() override { ReleaseMatchedNodes(); }

  void Add(const BFSIteratorInput& input) override { trie_iterator_->Add(input); }

  bool PrepareEntries(int position) override {
    const bool prepared = trie_iterator_->PrepareEntries(position);
    ReleaseMatchedNodes();
    self()->OnPrepare();
    for (; !trie_iterator_->Done(); trie_iterator_->Next()) {
      Node* node = free_list_.New();
      if (!self()->MatchNode(node)) {
        free_list_.Delete(node);
        continue;
      }
      heap_.push_back(static_cast<int>(matched_nodes_.size()));
      matched_nodes_.push_back(node);
    }
    std::make_heap(heap_.begin(), heap_.end(), HeapOrder());
    return prepared;
  }

  void ResetFrom(int position) override {
    trie_iterator_->ResetFrom(position);
    ReleaseMatchedNodes();
  }

  bool GetStatusId(uint32_t* status_id) const override {
    const Node* top = Top();
    if (top == nullptr || status_id == nullptr) return false;
    *status_id = top->status_id;
    return true;
  }
  bool GetReversedLatticeEdgePath(uint32_t status_id,
                                  std::vector<lib::lattice::EdgeStub>* path) const override {
    return trie_iterator_->GetReversedLatticeEdgePath(status_id, path);
  }
  bool GetPathRange(uint32_t status_id, lib::lattice::Range* range) const override {
    return trie_iterator_->GetPathRange(status_id, range);
  }
  bool GetPathWeight(uint32_t status_id, float* weight) const override {
    return trie_iterator_->GetPathWeight(status_id, weight);
  }
  bool GetKey(std::string* key) const override {
    const Node* top = Top();
    if (top == nullptr || key == nullptr) return false;
    *key = top->key;
    return true;
  }
  float GetRankingScore() const override {
    const Node* top = Top();
    return top == nullptr ? 0 : top->ranking_score;
  }
  bool IsKeyExactMatch() const override {
    const Node* top = Top();
    return top != nullptr && top->exact_match;
  }

  // The top's next pair, or the next key's.
  void Next() override {
    Node* top = Top();
    if (top == nullptr) return;
    ++top->position;
    if (self()->StepDropsTop(top)) return;
    if (top->position < top->range_count && self()->UpdateNode(top)) {
      AdjustHeap(&heap_, HeapOrder());
      return;
    }
    heap_.front() = heap_.back();
    heap_.pop_back();
    AdjustHeap(&heap_, HeapOrder());
  }

  bool Done() const override { return heap_.empty(); }
  void SetPruner(BFSPrunerInterface* pruner) override { trie_iterator_->SetPruner(pruner); }
  void Destroy() override { delete this; }

 protected:
  // Orders heap entries by the ranking score of their nodes; the top holds the highest.
  struct ScoreLess {
    const RankedBFSKeySearch* search;
    bool operator()(int a, int b) const {
      return search->matched_nodes_[a]->ranking_score < search->matched_nodes_[b]->ranking_score;
    }
  };
  ScoreLess HeapOrder() const { return {this}; }

  Node* Top() const { return heap_.empty() ? nullptr : matched_nodes_[heap_.front()]; }

  // Fills the node's search state from the trie search's current match: status, key, path
  // weight (with the best score from the lattice start when a recorder is given, and the
  // penalty of a non-exact match) and exactness. Ranking starts at the path weight.
  void FillSearchState(Node* node) const {
    node->status_id = 0;
    trie_iterator_->GetStatusId(&node->status_id);
    node->key.clear();
    trie_iterator_->GetKey(&node->key);
    node->path_weight = 0;
    trie_iterator_->GetPathWeight(node->status_id, &node->path_weight);
    lib::lattice::Range range;
    if (options_.best_path_recorder != nullptr &&
        trie_iterator_->GetPathRange(node->status_id, &range)) {
      node->path_weight += options_.best_path_recorder->GetBestScoreFromStart(range.start);
    }
    node->exact_match = trie_iterator_->IsKeyExactMatch();
    if (!node->exact_match) node->path_weight += options_.non_exact_match_penalty;
    node->ranking_score = node->path_weight;
  }

  void ReleaseMatchedNodes() {
    for (Node* node : matched_nodes_) free_list_.Delete(node);
    matched_nodes_.clear();
    heap_.clear();
  }

  std::unique_ptr<TrieInterface::BFSIterator, TrieObjectDeleter> trie_iterator_;
  std::vector<Node*> matched_nodes_;
  std::vector<int> heap_;
  FreeList<Node> free_list_;
  const DictionaryInterface::BFSIteratorOptions options_;

 private:
  Derived* self() { return static_cast<Derived*>(this); }
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_RANKED_BFS_KEY_SEARCH_H_
