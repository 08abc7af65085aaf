// LoudsTrie<A>: a read-only trie stored as a level-order unary degree sequence (LOUDS), mapped in
// place from a model image. A (SimpleArray<unsigned char>, SimpleArray<unsigned short> or
// FlatVector<32>) holds the edge labels; a BitVector with select0 holds the tree's shape. The
// n-gram readers keep their n-gram tries in it.
//
//   LoudsTrie<SimpleArray<unsigned short>> trie;
//   size_t offset = 0;
//   if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &offset, &trie) == 0) ...
//   int child = trie.FindChildNode(node, label);   // -1 when there is none
//
// Shape: nodes are numbered breadth-first from the root 0, siblings consecutively. The bits are
// "10" (a super-root above the root) and then, for each node in order, one 1 per child and a 0.
// With select0(k) the position of the k-th 0 bit (from 0), the children of node x are the ids
// select0(x) - x to select0(x + 1) - x - 2, and x has children exactly when the bit at
// select0(x) + 1 is 1. labels.at(id) is the label of the edge into node id (the root's entry is a
// placeholder); the labels of siblings ascend.
//
// Image: the label array's image, then the bit vector's, each padded to a multiple of 8.
//
// Errors: Load answers 0 and logs "Failed to read edge values." when the labels are missing or
// fewer than the nodes (the 1 bits), and "Failed to load bit vector." when the bit vector is
// missing or has no select0 index; the trie then keeps what it held. The image is outside data:
// FindChildNode answers -1 for every node id that the bits do not define and never reads outside
// the labels, whatever the bits hold. A malformed but loadable image gives wrong answers only.
// Thread-safety: once loaded, any number of threads may read.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LOUDS_TRIE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LOUDS_TRIE_H_

#include <climits>
#include <cstddef>
#include <utility>

#include "absl/log/log.h"
#include "i18n/input/engine/lib/internal/bit_vector.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {

template <typename A>
class LoudsTrie {
 public:
  using label_type = typename A::value_type;

  LoudsTrie() = default;
  LoudsTrie(const LoudsTrie&) = delete;
  LoudsTrie& operator=(const LoudsTrie&) = delete;

  // Maps the image at the start of `chunk`; the bytes it occupies with its padding, or 0.
  size_t Load(const MemoryChunk& chunk) {
    size_t offset = 0;
    A labels;
    if (::i18n_input::engine::storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &offset,
                                                                            &labels) == 0) {
      LOG(ERROR) << "Failed to read edge values.";
      return 0;
    }
    BitVector bits;
    if (::i18n_input::engine::storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &offset,
                                                                            &bits) == 0 ||
        !bits.has_select0_index()) {
      LOG(ERROR) << "Failed to load bit vector.";
      return 0;
    }
    // Every node needs a label, and node ids must fit the int that FindChildNode answers.
    if (labels.size() < bits.num_1s() || bits.num_1s() > static_cast<size_t>(INT_MAX)) {
      LOG(ERROR) << "Failed to read edge values.";
      return 0;
    }
    labels_ = std::move(labels);
    bits_.swap(bits);
    return offset;
  }

  // The child of `node` whose edge carries `label`, or -1 (also when `node` is not a node id).
  int FindChildNode(int node, label_type label) const {
    const size_t num_0s = bits_.num_0s();
    if (node < 0 || num_0s < 2 || static_cast<size_t>(node) > num_0s - 2) return -1;
    const size_t x = static_cast<size_t>(node);
    // The 1 bits before the k-th 0 bit number select0(k) - k: the first child of x is the one
    // after the 1s before zero x, its last child the last 1 before zero x + 1.
    const size_t first = bits_.select0(x) - x;
    const size_t past_last = bits_.select0(x + 1) - x - 1;
    // A well-formed shape has a 1 (the root's) before every zero but the first.
    if (past_last == 0 || labels_.at(past_last - 1) < label) return -1;
    size_t low = first;
    size_t high = past_last;
    while (low < high) {
      const size_t middle = low + (high - low) / 2;
      if (labels_.at(middle) < label) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    if (low < past_last && labels_.at(low) == label) return static_cast<int>(low);
    return -1;
  }

  // The edge labels, one per node (at least as many as bit_vector().num_1s()).
  const A& labels() const { return labels_; }
  // The shape; select0 works on it.
  const BitVector& bit_vector() const { return bits_; }

 private:
  A labels_;
  BitVector bits_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LOUDS_TRIE_H_
