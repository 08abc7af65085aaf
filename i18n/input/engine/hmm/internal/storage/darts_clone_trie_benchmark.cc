// Lookup speed of the read-only double-array kind on 100,000 keys: ns per ContainsKey (the walk
// alone) and per GetNodeId (the walk and the perfect hash).
#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "i18n/input/engine/hmm/internal/storage/darts_clone_trie.h"
#include "testing/darts_clone_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz";
constexpr size_t kNumKeys = 100000;

// Builds 100,000 distinct keys of 2 to 11 lowercase letters from a fixed seed, so every run
// measures the same set. Shuffling keeps the lookup order from following sorted order.
const std::vector<std::string>& Keys() {
  static const std::vector<std::string>* keys = [] {
    std::set<std::string> distinct;
    std::mt19937 random(1);
    while (distinct.size() < kNumKeys) {
      std::string key;
      for (int length = 2 + random() % 10; length > 0; --length) {
        key.push_back(kLetters[random() % 26]);
      }
      distinct.insert(key);
    }
    auto* out = new std::vector<std::string>(distinct.begin(), distinct.end());
    std::shuffle(out->begin(), out->end(), random);
    return out;
  }();
  return *keys;
}

const DartsCloneTrie& Trie() {
  // Built once and never freed, so all benchmarks share one loaded trie.
  static const DartsCloneTrie* trie = [] {
    auto* t = new DartsCloneTrie;
    t->Load(darts_testing::ChunkOf(darts_testing::DartsCloneImage(Keys(), 4)));
    return t;
  }();
  return *trie;
}

void BM_ContainsKey(benchmark::State& state) {
  const DartsCloneTrie& trie = Trie();
  const std::vector<std::string>& keys = Keys();
  size_t i = 0;
  for (auto _ : state) {
    // Every lookup is for a stored key, and the index wraps back to 0 after the last one.
    benchmark::DoNotOptimize(trie.ContainsKey(keys[i]));
    if (++i == keys.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ContainsKey);

void BM_GetNodeId(benchmark::State& state) {
  const DartsCloneTrie& trie = Trie();
  const std::vector<std::string>& keys = Keys();
  size_t i = 0;
  uint32_t id = 0;
  for (auto _ : state) {
    // Measures the walk that ContainsKey does plus the perfect hash of the key.
    benchmark::DoNotOptimize(trie.GetNodeId(keys[i], &id));
    if (++i == keys.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetNodeId);

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
