// `Lattice`: the word lattice over one key (the text being segmented). For every byte position it
// keeps the list of nodes that begin there (linked by `Node::bnext`) and the list of nodes that end
// there (linked by `Node::enext`), with a sentence-start node ending at 0 and a sentence-end node
// beginning at the key's length.
//
//   Lattice lattice;
//   lattice.SetKey("東京");
//   Node* node = lattice.NewNode();
//   node->key = "東京";
//   lattice.Insert(0, node);  // begins at 0, ends at 6
//   for (Node* n = lattice.begin_nodes(0); n != nullptr; n = n->bnext) ...
//
// Nodes come from the lattice's `NodeAllocator` in chunks of 1024 and live until the next `Clear`
// or `SetKey`, which hand them out again. Positions are 16-bit, so keys are at most 65535 bytes;
// callers keep every position between 0 and the key's length.
//
// Errors: positions beyond the key for `cache_info` and `SetCacheInfo`, a longer length for
// `ShrinkKey` and broken list links are programming errors and stop the process.
//
// Thread-safety: a lattice belongs to one thread. The debug display node is one process-wide
// record, unguarded; set it only while no other thread prints a lattice.
#ifndef I18N_CJK_JA_I18N_KESTRIN_CONVERTER_LATTICE_H_
#define I18N_CJK_JA_I18N_KESTRIN_CONVERTER_LATTICE_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/cjk/ja/i18n_kestrin/converter/free_list.h"
#include "i18n/cjk/ja/i18n_kestrin/converter/node.h"

namespace i18n_kestrin {

// Hands out reset nodes from 1024-node chunks and counts them.
class NodeAllocator : public FreeList<Node> {
 public:
  NodeAllocator() : FreeList<Node>(1024) {}

  // A node with every field empty; it stays valid until `Free`.
  Node* NewNode() {
    Node* node = Alloc(1);
    node->Reset();
    ++node_count_;
    return node;
  }

  // Above this node count, `Lattice::UpdateKey` rebuilds the lattice instead of reusing it.
  size_t max_nodes_size() const { return max_nodes_size_; }
  size_t node_count() const { return node_count_; }
  void set_node_count(size_t count) { node_count_ = count; }

 private:
  size_t max_nodes_size_ = 8192;
  size_t node_count_ = 0;
};

class Lattice {
 public:
  Lattice();
  ~Lattice();
  Lattice(const Lattice&) = delete;
  Lattice& operator=(const Lattice&) = delete;

  NodeAllocator* node_allocator() const { return node_allocator_.get(); }
  const std::string& key() const { return key_; }
  // The heads of the lists of nodes that begin (end) at `pos`.
  Node* begin_nodes(size_t pos) const { return begin_nodes_[pos]; }
  Node* end_nodes(size_t pos) const { return end_nodes_[pos]; }
  // The sentence-start and sentence-end nodes.
  Node* bos_nodes() const { return end_nodes_[0]; }
  Node* eos_nodes() const { return begin_nodes_[key_.size()]; }
  // Whether a key has been set since the last `Clear`.
  bool has_lattice() const { return !begin_nodes_.empty(); }
  size_t history_end_pos() const { return history_end_pos_; }
  void set_history_end_pos(size_t pos) { history_end_pos_ = pos; }

  // A reset node from the allocator.
  Node* NewNode();

  // Starts a new lattice over `key`: only the sentence-start and sentence-end nodes.
  void SetKey(absl::string_view key);
  // Moves to `new_key`, keeping the nodes of the prefix it shares with the key (by characters)
  // when that prefix is longer than half the key and the lattice is not too large; otherwise as
  // `SetKey`.
  void UpdateKey(absl::string_view new_key);
  // Cuts the key to its first `new_len` bytes, dropping every node that ends past them.
  void ShrinkKey(size_t new_len);
  // Appends `suffix` to the key; the positions from the old end on start empty.
  void AddSuffix(absl::string_view suffix);
  // Empties the lattice and takes every node back.
  void Clear();

  // Puts the list of nodes headed by `node` (linked by `bnext`) at `pos`: each begins at `pos` and
  // ends `key.size()` bytes later (at most at the key's end), with `cost` 0 and no path links.
  // Inserted nodes come before the nodes already at their positions.
  void Insert(size_t pos, Node* node);

  // A number per position kept for callers; `pos` at most the key's length.
  size_t cache_info(size_t pos) const;
  void SetCacheInfo(size_t pos, size_t value);

  // Drops every node but the sentence nodes and those with the `KEEP_ON_RESET` attribute, whose
  // word cost goes back to `raw_wcost`.
  void ResetNodeCost();

  // The best path (by the `prev` links a search set from the sentence-end node) with each node's
  // costs and ids; with a display node set, also the paths through it that the best path defeated.
  // Empty without a key.
  std::string DebugString() const;
  // Sets (empties) the process-wide node that `DebugString` explains.
  static void SetDebugDisplayNode(size_t begin_pos, size_t end_pos, absl::string_view value);
  static void ResetDebugDisplayNode();

 private:
  Node* NewBosNode();
  Node* NewEosNode(size_t pos);
  // Unlinks `node` from the begin (end) list at `pos`; `prev` is the node before it, or null when
  // `node` heads the list.
  void RemoveFromBeginList(size_t pos, Node* prev, Node* node);
  void RemoveFromEndList(size_t pos, Node* prev, Node* node);

  std::string key_;
  size_t history_end_pos_ = 0;
  std::vector<Node*> begin_nodes_;
  std::vector<Node*> end_nodes_;
  std::unique_ptr<NodeAllocator> node_allocator_;
  std::vector<size_t> cache_info_;
};

}  // namespace i18n_kestrin

#endif  // I18N_CJK_JA_I18N_KESTRIN_CONVERTER_LATTICE_H_
