// `Louds`: navigation in a tree stored as a level-order unary degree sequence (LOUDS).
//
// The bits start with "10" for a virtual super-root whose only child is the root; then each node,
// in breadth-first order, has one 1 bit per child followed by a 0 bit. A node is addressed by its
// 1-based breadth-first number (`node_id`) and the position of its own 1 bit (`edge_index`); the
// root is {0, 1}. Optional caches hold the first-child and parent positions of the first nodes.
//
//   Louds::Node node;  // the root
//   louds.MoveToFirstChild(&node);
//   for (; louds.IsEdgeBit(node.edge_index); Louds::MoveToNextSibling(&node)) Visit(node);
//
// The bits are read in place and may come from a file: a move that leaves the tree gives a node
// whose `edge_index` reads as 0 (no such node), never a read outside the bits.
//
// Thread-safety: after `Init`, any number of threads may navigate at once.
#ifndef I18N_CJK_JA_I18N_KESTRIN_STORAGE_LOUDS_LOUDS_H_
#define I18N_CJK_JA_I18N_KESTRIN_STORAGE_LOUDS_LOUDS_H_

#include <cstdint>
#include <vector>

#include "i18n/cjk/ja/i18n_kestrin/storage/louds/simple_succinct_bit_vector_index.h"

namespace i18n_kestrin {
namespace storage {
namespace louds {

class Louds {
 public:
  struct Node {
    int edge_index = 0;
    int node_id = 1;
  };

  Louds() = default;

  // Indexes `length` bytes of LOUDS bits; the cache sizes bound the first-child and parent caches.
  // False (one ERROR line) when the bits cannot be indexed.
  bool Init(const uint8_t* image, int length, int lb0_cache_size, int lb1_cache_size,
            int select0_cache_size, int select1_cache_size);
  void Reset();

  // Moves to the first child position; it is a real child only when `IsEdgeBit(edge_index)`.
  void MoveToFirstChild(Node* node) const;
  static void MoveToNextSibling(Node* node) {
    ++node->edge_index;
    ++node->node_id;
  }
  // Moves to the parent of a node other than the root.
  void MoveToParent(Node* node) const;
  // True when the bit at `edge_index` is 1, i.e. the node exists.
  bool IsEdgeBit(int edge_index) const { return index_.Get(edge_index); }

  // The position of the node numbered `node_id`'s 1 bit; -1 when there is none.
  int EdgeIndexOf(int node_id) const;

 private:
  SimpleSuccinctBitVectorIndex index_;
  // The first C0 entries: first-child positions; then C1 entries: parent edge positions.
  std::vector<int> cache_;
  int select0_cache_size_ = 0;
  int select1_cache_size_ = 0;
};

}  // namespace louds
}  // namespace storage
}  // namespace i18n_kestrin

#endif  // I18N_CJK_JA_I18N_KESTRIN_STORAGE_LOUDS_LOUDS_H_
