// Test fixtures for the input engine's LOUDS tries (i18n/input/engine/hmm/internal/storage/
// louds_trie.h): a writer that lays out a trie from label paths, and the images of its parts.
//
//   LoudsTrieWriter writer;
//   writer.Add({'a'});
//   writer.Add({'b', 'x'});
//   std::string image = LoudsTrieImage<SimpleArray<unsigned char>>(writer.Labels(), writer.Bits());
//   int node = writer.NodeId({'b', 'x'});   // 3: root 0, a 1, b 2, bx 3
//
// Images can also be written from hand-made labels and bit strings ("1011000"), including
// malformed ones, to test the readers' refusals.
#ifndef TESTING_LOUDS_TRIE_WRITER_H_
#define TESTING_LOUDS_TRIE_WRITER_H_

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/simple_array.h"
#include "i18n/input/engine/lib/internal/bit_vector.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace input_engine_testing {

// Lays out a trie given by the label paths of its nodes in LOUDS order: nodes numbered
// breadth-first from the root 0, the children of a node by ascending label.
class LoudsTrieWriter {
 public:
  LoudsTrieWriter() : children_(1) {}

  // Adds the node reached from the root by `path`, and every node on the way.
  void Add(const std::vector<uint32_t>& path) {
    int node = 0;
    for (uint32_t label : path) {
      auto it = children_[node].find(label);
      if (it == children_[node].end()) {
        it = children_[node].emplace(label, static_cast<int>(children_.size())).first;
        children_.emplace_back();
        labels_.push_back(label);
      }
      node = it->second;
    }
  }

  int node_count() const { return static_cast<int>(children_.size()); }

  // The LOUDS id of the node at `path`, or -1 when it was not added.
  int NodeId(const std::vector<uint32_t>& path) const {
    int node = 0;
    for (uint32_t label : path) {
      auto it = children_[node].find(label);
      if (it == children_[node].end()) return -1;
      node = it->second;
    }
    return LoudsIds()[node];
  }

  // One label per node in LOUDS order; the root's is 0.
  std::vector<uint32_t> Labels() const {
    const std::vector<int> order = BreadthFirstOrder();
    std::vector<uint32_t> labels;
    for (int node : order) labels.push_back(node == 0 ? 0 : labels_[node - 1]);
    return labels;
  }

  // "10", then per node in LOUDS order one '1' per child and a '0'.
  std::string Bits() const {
    std::string bits = "10";
    for (int node : BreadthFirstOrder()) {
      bits.append(children_[node].size(), '1');
      bits += '0';
    }
    return bits;
  }

 private:
  // Insertion indexes in LOUDS order.
  std::vector<int> BreadthFirstOrder() const {
    std::vector<int> order;
    std::deque<int> queue = {0};
    while (!queue.empty()) {
      const int node = queue.front();
      queue.pop_front();
      order.push_back(node);
      for (const auto& child : children_[node]) queue.push_back(child.second);
    }
    return order;
  }

  // Insertion index -> LOUDS id.
  std::vector<int> LoudsIds() const {
    const std::vector<int> order = BreadthFirstOrder();
    std::vector<int> ids(order.size());
    for (size_t i = 0; i < order.size(); ++i) ids[order[i]] = static_cast<int>(i);
    return ids;
  }

  // Per node (by insertion index): label -> child's insertion index.
  std::vector<std::map<uint32_t, int>> children_;
  // The label of node i + 1 (by insertion index).
  std::vector<uint32_t> labels_;
};

// A chunk holding a private copy of `bytes`.
inline ::i18n_input::engine::MemoryChunk ChunkOf(const std::string& bytes) {
  ::i18n_input::engine::MemoryChunk chunk;
  if (chunk.Resize(bytes.size()) && !bytes.empty()) {
    std::memcpy(chunk.GetBasePointer(), bytes.data(), bytes.size());
  }
  return chunk;
}

// The bytes of `chunk`.
inline std::string ChunkBytes(const ::i18n_input::engine::MemoryChunk& chunk) {
  return std::string(chunk.GetConstBasePointer(), chunk.GetSize());
}

// A SimpleArray<T> image of `elements`: u64 byte length, the elements, zero padding to 8.
template <typename T>
std::string SimpleArrayImage(const std::vector<T>& elements) {
  const uint64_t length = elements.size() * sizeof(T);
  std::string image(reinterpret_cast<const char*>(&length), sizeof(length));
  image.append(reinterpret_cast<const char*>(elements.data()), length);
  image.append((8 - image.size() % 8) % 8, '\0');
  return image;
}

// A FlatVector<32> image of `values`.
inline std::string FlatVectorImage(const std::vector<uint32_t>& values) {
  ::i18n_input::engine::hmm::FlatVector<32> vector(values);
  ::i18n_input::engine::MemoryChunk chunk;
  ::i18n_input::engine::MemoryChunkStoragePersister persister(&chunk);
  if (!vector.Persist(&persister)) return "";
  return ChunkBytes(chunk);
}

// A BitVector image of `bits` ('1' and '0'), with the select indexes asked for.
inline std::string BitVectorImage(const std::string& bits, bool select0 = true,
                                  bool select1 = false) {
  ::i18n_input::engine::BitVector vector;
  for (char bit : bits) vector.push_back(bit == '1');
  vector.build(select0, select1);
  ::i18n_input::engine::MemoryChunk chunk;
  ::i18n_input::engine::MemoryChunkStoragePersister persister(&chunk);
  if (!vector.Persist(&persister)) return "";
  return ChunkBytes(chunk);
}

// The image of the label array kind A holding `labels` (narrowed to its element type).
template <typename A>
std::string LabelArrayImage(const std::vector<uint32_t>& labels) {
  using Label = typename A::value_type;
  if constexpr (std::is_same<A, ::i18n_input::engine::hmm::FlatVector<32>>::value) {
    return FlatVectorImage(labels);
  } else {
    return SimpleArrayImage(std::vector<Label>(labels.begin(), labels.end()));
  }
}

// A LoudsTrie<A> image: the labels' image, then the bit vector's (both padded to 8).
template <typename A>
std::string LoudsTrieImage(const std::vector<uint32_t>& labels, const std::string& bits,
                           bool select0 = true) {
  return LabelArrayImage<A>(labels) + BitVectorImage(bits, select0);
}

}  // namespace input_engine_testing

#endif  // TESTING_LOUDS_TRIE_WRITER_H_
