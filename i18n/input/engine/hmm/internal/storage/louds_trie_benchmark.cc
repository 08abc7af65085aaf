// Child lookups in a LOUDS trie of bigrams (2,000 words, 50 successors each) for each label
// array kind, in lookups per second.
#include <cstdint>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/louds_trie.h"
#include "i18n/input/engine/hmm/internal/storage/simple_array.h"
#include "testing/louds_trie_writer.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

constexpr uint32_t kWords = 2000;
constexpr uint32_t kSuccessors = 50;

// The successors of word w, all below `limit`.
uint32_t Successor(uint32_t w, uint32_t k, uint32_t limit) { return (w * 31 + k * 97) % limit; }

template <typename A>
void BM_FindChildNode(benchmark::State& state) {
  const uint32_t limit = sizeof(typename A::value_type) == 1 ? 256 : kWords;
  input_engine_testing::LoudsTrieWriter writer;
  for (uint32_t w = 0; w < kWords; ++w) {
    const uint32_t label = w % limit;
    writer.Add({label});
    for (uint32_t k = 0; k < kSuccessors; ++k) writer.Add({label, Successor(w, k, limit)});
  }
  const MemoryChunk image = input_engine_testing::ChunkOf(
      input_engine_testing::LoudsTrieImage<A>(writer.Labels(), writer.Bits()));
  LoudsTrie<A> trie;
  if (trie.Load(image) == 0) {
    state.SkipWithError("the trie did not load");
    return;
  }
  uint32_t w = 0;
  uint32_t k = 0;
  for (auto _ : state) {
    const int node = trie.FindChildNode(0, w % limit);
    benchmark::DoNotOptimize(trie.FindChildNode(node, Successor(w, k, limit)));
    w = (w + 13) % kWords;
    k = (k + 1) % kSuccessors;
  }
  state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK_TEMPLATE(BM_FindChildNode, SimpleArray<unsigned char>);
BENCHMARK_TEMPLATE(BM_FindChildNode, SimpleArray<unsigned short>);
BENCHMARK_TEMPLATE(BM_FindChildNode, FlatVector<32>);

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
