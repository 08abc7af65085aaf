// Lookup and reverse lookup on a mapped trie, the per-term work of the offline lexicon, and the
// cost of mapping (which checks the whole image).
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "i18n/input/engine/marisa/agent.h"
#include "i18n/input/engine/marisa/keyset.h"
#include "i18n/input/engine/marisa/trie.h"
#include "testing/marisa_trie_fixtures.h"

namespace marisa {
namespace {

// Word-like keys: syllables joined, so that keys share prefixes and suffixes as words do.
std::vector<std::string> MakeWords(std::size_t count) {
  static const char* const kSyllables[] = {"ka", "ri", "to", "men", "sa", "lo", "ve", "un",
                                           "der", "po", "qui", "tra", "na", "ble", "ist", "or"};
  // The fixed seed gives every run the same words, so timings are comparable.
  std::mt19937 rng(2024);
  std::uniform_int_distribution<int> num_syllables(2, 6);
  std::uniform_int_distribution<int> syllable(0, 15);
  std::vector<std::string> words;
  words.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string word;
    // Each word has 2 to 6 syllables drawn from the 16 in the table.
    const int n = num_syllables(rng);
    for (int s = 0; s < n; ++s) {
      word += kSyllables[syllable(rng)];
    }
    // The suffix is i % 97, e.g. "3" for i = 100. Equal words can still occur; the build gives
    // them one id, so the trie may hold fewer keys than `count`.
    word += std::to_string(i % 97);
    words.push_back(word);
  }
  return words;
}

struct Fixture {
  std::vector<std::string> words;
  std::string image;
  // The image 4 bytes past an 8-byte boundary, as inside the lexicon's file.
  marisa_testing::PlacedBytes placed;
  Trie trie;

  // Members are initialized in declaration order: `words` before `image`, `image` before `placed`.
  // The list relies on that order.
  explicit Fixture(std::size_t count)
      : words(MakeWords(count)), image(BuildImage(words)), placed(image, 4) {
    // The trie uses `placed` in place. Because it is declared after `placed`, it is destroyed
    // first.
    trie.map(placed.data(), placed.size());
  }

  static std::string BuildImage(const std::vector<std::string>& words) {
    Trie built;
    marisa_testing::BuildTrie(words, 0, &built);
    return marisa_testing::TrieImage(built);
  }
};

const Fixture& GetFixture() {
  // Built on the first call and never deleted, so all benchmarks share one 200000-word trie and
  // its build time stays outside every timed loop.
  static const Fixture* fixture = new Fixture(200000);
  return *fixture;
}

void BM_Lookup(benchmark::State& state) {
  const Fixture& f = GetFixture();
  Agent agent;
  std::size_t i = 0;
  std::size_t found = 0;
  for (auto _ : state) {
    const std::string& word = f.words[i];
    agent.set_query(word.data(), word.size());
    found += f.trie.lookup(agent) ? 1 : 0;
    // 7919 is a prime other than 2 and 5, so stepping by it modulo 200000 visits every word before
    // repeating, in scattered order.
    i = (i + 7919) % f.words.size();
  }
  // Keeps the counter in use so the lookups are not optimized away.
  benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_Lookup);

void BM_LookupMiss(benchmark::State& state) {
  const Fixture& f = GetFixture();
  std::vector<std::string> misses;
  for (std::size_t i = 0; i < 1000; ++i) {
    // Appending "x" follows a real word's path to its end and then misses. Indices reach 999 × 13
    // = 12987.
    misses.push_back(f.words[i * 13] + "x");
  }
  Agent agent;
  std::size_t i = 0;
  std::size_t found = 0;
  for (auto _ : state) {
    agent.set_query(misses[i].data(), misses[i].size());
    found += f.trie.lookup(agent) ? 1 : 0;
    i = (i + 1) % misses.size();
  }
  benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_LookupMiss);

void BM_ReverseLookup(benchmark::State& state) {
  const Fixture& f = GetFixture();
  Agent agent;
  // This is the key count, which can be below the word count. Keeping ids below it keeps
  // `reverse_lookup` clear of MARISA_BOUND_ERROR.
  const std::size_t size = f.trie.size();
  std::size_t id = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    agent.set_query(id);
    f.trie.reverse_lookup(agent);
    bytes += agent.key().length();
    id = (id + 7919) % size;
  }
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_ReverseLookup);

void BM_Map(benchmark::State& state) {
  const Fixture& f = GetFixture();
  for (auto _ : state) {
    // A fresh trie per iteration makes each one pay for checking the whole image.
    Trie trie;
    trie.map(f.placed.data(), f.placed.size());
    benchmark::DoNotOptimize(trie.size());
  }
  // Bytes processed are iterations times image size, so the report reads as checking throughput.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(f.image.size()));
}
BENCHMARK(BM_Map);

}  // namespace
}  // namespace marisa
