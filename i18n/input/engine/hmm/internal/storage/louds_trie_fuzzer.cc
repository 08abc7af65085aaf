// Loads arbitrary bytes as a LOUDS trie with each label array kind (8-bit, 16-bit and bit-packed
// 32-bit labels) and, when they load, looks up children of every node with labels taken from the
// input and walks the children through the bits. Nothing may crash or read outside the input or
// the labels (an index past the labels stops the process); every child found is a node whose
// label is the one asked for.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>

#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/louds_trie.h"
#include "i18n/input/engine/hmm/internal/storage/simple_array.h"
#include "i18n/input/engine/lib/internal/bit_vector.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"

namespace {

using ::i18n_input::engine::BitVector;
using ::i18n_input::engine::MemoryChunk;
using ::i18n_input::engine::hmm::FlatVector;
using ::i18n_input::engine::hmm::LoudsTrie;
using ::i18n_input::engine::hmm::SimpleArray;

void Require(bool condition) {
  if (!condition) std::abort();
}

template <typename A>
void LoadAndQuery(const MemoryChunk& chunk, const uint8_t* data, size_t size) {
  using Label = typename A::value_type;
  LoudsTrie<A> trie;
  const size_t used = trie.Load(chunk);
  if (used == 0) return;
  Require(used % 8 == 0 && used <= chunk.GetSize() + 7);
  const BitVector& bits = trie.bit_vector();
  const int nodes = static_cast<int>(bits.num_0s() < 256 ? bits.num_0s() : 256);
  for (int node = -1; node <= nodes; ++node) {
    for (size_t i = 0; i < size && i < 16; ++i) {
      const Label label = static_cast<Label>(data[size - 1 - i] * 0x01010101u);
      const int child = trie.FindChildNode(node, label);
      if (child >= 0) Require(trie.labels().at(static_cast<size_t>(child)) == label);
    }
    if (node >= 0 && static_cast<size_t>(node) < bits.num_0s()) {
      // The walk an n-gram reader makes over the children of a node.
      for (size_t pos = bits.select0(static_cast<size_t>(node)) + 1; pos < bits.size() && bits[pos];
           ++pos) {
        const size_t child = bits.rank1(pos);
        if (child < trie.labels().size()) trie.labels().at(child);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryChunk chunk;
  if (!::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(data, size, 0, &chunk)) return 0;
  LoadAndQuery<SimpleArray<unsigned char>>(chunk, data, size);
  LoadAndQuery<SimpleArray<unsigned short>>(chunk, data, size);
  LoadAndQuery<FlatVector<32>>(chunk, data, size);
  return 0;
}
