// Lookup speed of the succinct-trie kind: ns per GetNodeId and per GetValue on 200,000 keys with
// 4-byte values.
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "benchmark/benchmark.h"
#include "i18n/input/engine/hmm/internal/storage/marisa_trie.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "testing/marisa_trie_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz";
constexpr size_t kNumKeys = 200000;

const std::vector<std::string>& Keys() {
  // Built once and never freed, so the keys stay valid across benchmark runs; seed 1 gives the
  // same keys every time, duplicates included.
  static const std::vector<std::string>* keys = [] {
    auto* out = new std::vector<std::string>;
    std::mt19937 random(1);
    while (out->size() < kNumKeys) {
      std::string key;
      // The length is 2 plus random() % 10, so keys have 2 to 11 letters.
      for (int length = 2 + random() % 10; length > 0; --length) {
        key.push_back(kLetters[random() % 26]);
      }
      out->push_back(key);
    }
    return out;
  }();
  return *keys;
}

const MarisaTrie& Trie() {
  static const MarisaTrie* trie = [] {
    std::vector<std::pair<std::string, std::string>> entries;
    // Each value is the key's first four letters, fewer for shorter keys.
    for (const std::string& key : Keys()) entries.emplace_back(key, key.substr(0, 4));
    const std::string layout = marisa_testing::MarisaTrieLayout(entries, 4);
    MemoryChunk chunk;
    memory_chunk_utils::ResizeAndCopy(layout.data(), layout.size(), 0, &chunk);
    auto* t = new MarisaTrie;
    t->Load(chunk);
    return t;
  }();
  return *trie;
}

void BM_MarisaTrieGetNodeId(benchmark::State& state) {
  const MarisaTrie& trie = Trie();
  const std::vector<std::string>& keys = Keys();
  size_t i = 0;
  for (auto _ : state) {
    uint32_t id;
    benchmark::DoNotOptimize(trie.GetNodeId(keys[i], &id));
    // Cycles through the keys in the order they were generated, wrapping at the end.
    if (++i == keys.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MarisaTrieGetNodeId);

void BM_MarisaTrieGetValue(benchmark::State& state) {
  const MarisaTrie& trie = Trie();
  // GetValue is measured over every key id in turn, wrapping at Size().
  const uint32_t size = static_cast<uint32_t>(trie.Size());
  MemoryChunk value;
  uint32_t id = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(trie.GetValue(id, 0, &value));
    if (++id == size) id = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MarisaTrieGetValue);

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
