/*
 * Navigates a LOUDS tree. Init indexes the bits and fills optional caches of the first nodes'
 * first-child and parent-edge positions. The moves convert between node numbers and bit positions
 * with Select0 and Select1, reading a cache entry when the node number falls inside the cache.
 */
#include "i18n/cjk/ja/i18n_kestrin/storage/louds/louds.h"

#include <algorithm>

namespace i18n_kestrin {
namespace storage {
namespace louds {

bool Louds::Init(const uint8_t* image, int length, int lb0_cache_size, int lb1_cache_size,
                 int select0_cache_size, int select1_cache_size) {
  Reset();
  if (!index_.Init(image, length, lb0_cache_size, lb1_cache_size)) return false;
  // Cache sizes are clamped to the zeros and ones present, so every cached Select has an answer.
  select0_cache_size_ = std::max(0, std::min(select0_cache_size, index_.num_zeros()));
  select1_cache_size_ = std::max(0, std::min(select1_cache_size, index_.num_ones()));
  if (select0_cache_size_ + select1_cache_size_ > 0) {
    cache_.resize(select0_cache_size_ + select1_cache_size_);
    // Entry 0 of each cache is 0; entry k the k-th zero plus 1, or the k-th one.
    for (int k = 1; k < select0_cache_size_; ++k) cache_[k] = index_.Select0(k) + 1;
    for (int k = 1; k < select1_cache_size_; ++k) {
      cache_[select0_cache_size_ + k] = index_.Select1(k);
    }
  }
  return true;
}

void Louds::Reset() {
  index_.Reset();
  cache_.clear();
  select0_cache_size_ = 0;
  select1_cache_size_ = 0;
}

void Louds::MoveToFirstChild(Node* node) const {
  const int k = node->node_id;
  if (k >= 1 && k < select0_cache_size_) {
    node->edge_index = cache_[k];
  } else {
    const int zero = index_.Select0(k);
    // No k-th zero: a position that reads as no node.
    node->edge_index = zero < 0 ? -1 : zero + 1;
  }
  // The edge_index + 1 bits up to here hold k zeros, so the rest are ones and count the node: for
  // the root, Select0(1) = 1 gives edge 2 and node 2.
  node->node_id = node->edge_index - k + 1;
}

void Louds::MoveToParent(Node* node) const {
  // The zeros before this edge count the child lists closed so far, which is the parent's number:
  // node 2 at edge 2 has parent 1, whose edge is Select1(1) = 0.
  const int parent = node->edge_index - node->node_id + 1;
  node->node_id = parent;
  node->edge_index = EdgeIndexOf(parent);
}

int Louds::EdgeIndexOf(int node_id) const {
  if (node_id >= 1 && node_id < select1_cache_size_) {
    return cache_[select0_cache_size_ + node_id];
  }
  return index_.Select1(node_id);
}

}  // namespace louds
}  // namespace storage
}  // namespace i18n_kestrin
