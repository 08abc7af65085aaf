// Lookup speed of the editable double-array trie: ns per GetNodeId on 100,000 keys, and ns per
// lattice position of a breadth-first search over it.
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "i18n/input/engine/hmm/internal/storage/da_trie.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz";

// Built once on first use and never freed, so every benchmark run sees the same keys; the fixed
// seed 1 makes the key set repeat across runs.
const std::vector<std::string>& Keys() {
  static const std::vector<std::string>* keys = [] {
    auto* out = new std::vector<std::string>;
    std::mt19937 random(1);
    while (out->size() < 100000) {
      std::string key;
      // Lengths come from 2 + random() % 8, so each key has 2 to 9 letters.
      for (int length = 2 + random() % 8; length > 0; --length) key.push_back(kLetters[random() % 26]);
      out->push_back(key);
    }
    return out;
  }();
  return *keys;
}

// Each key's value is its index in Keys(); a repeated key keeps the value of its last occurrence.
// Building happens in the first call, before any timed loop.
const DATrie& Trie() {
  static const DATrie* trie = [] {
    auto* t = new DATrie;
    t->Initialize(kLetters, '?');
    int32_t value = 0;
    for (const std::string& key : Keys()) t->AddKeyValue(key, value++, nullptr, nullptr);
    return t;
  }();
  return *trie;
}

void BM_GetNodeId(benchmark::State& state) {
  const DATrie& trie = Trie();
  const std::vector<std::string>& keys = Keys();
  size_t i = 0;
  for (auto _ : state) {
    uint32_t id;
    benchmark::DoNotOptimize(trie.GetNodeId(keys[i], &id));
    // Cycles through the keys in order and wraps to the first after the last one.
    if (++i == keys.size()) i = 0;
  }
}
BENCHMARK(BM_GetNodeId);

// A lattice of 20 positions with three letter edges per position.
void BM_BreadthFirstSearchPerPosition(benchmark::State& state) {
  const DATrie& trie = Trie();
  constexpr int kPositions = 20;
  const std::string letters[] = {"a", "e", "s"};
  for (auto _ : state) {
    // A fresh iterator each iteration makes every timed pass start from an empty lattice.
    TrieInterface::BFSIteratorOptions options;
    options.lookup_type = TrieInterface::EXACT_MATCH;
    std::unique_ptr<TrieInterface::BFSIterator, TrieObjectDeleter> it(
        trie.GetBFSIterator(options));
    for (int end = 1; end <= kPositions; ++end) {
      for (int k = 0; k < 3; ++k) {
        BFSIteratorInput edge;
        edge.start = end - 1;
        edge.end = end;
        edge.text = letters[k];
        edge.weight = -k;
        edge.edge_index = k;
        edge.can_start = edge.can_continue = edge.continuable = true;
        it->Add(edge);
      }
      int entries = 0;
      // Counting the entries forces the iterator to list every match that ends at this position.
      for (it->PrepareEntries(end); !it->Done(); it->Next()) ++entries;
      benchmark::DoNotOptimize(entries);
    }
  }
  // Each iteration covers kPositions positions, so the reported rate is per lattice position, not
  // per whole search.
  state.SetItemsProcessed(state.iterations() * kPositions);
}
BENCHMARK(BM_BreadthFirstSearchPerPosition);

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
