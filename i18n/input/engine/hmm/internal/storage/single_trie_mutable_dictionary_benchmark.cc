// A single-trie mutable dictionary of 20,000 pairs: a pair's payload by its strings, and the
// merged breadth-first search over a lattice of 10 positions with three letters per position.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "benchmark/benchmark.h"
#include "i18n/input/engine/hmm/internal/storage/single_trie_mutable_dictionary.h"
#include "testing/mutable_dictionary_benchmark_helpers.h"
#include "testing/mutable_dictionary_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

constexpr int kPairs = 20000;

// Keys are strings over "abc" of one to eight letters, values distinct words.
std::pair<std::string, std::string> PairAt(int i) {
  std::string key;
  for (int n = i + 1; n > 0 && key.size() < 8; n /= 3) key.push_back(static_cast<char>('a' + n % 3));
  return {key, absl::StrCat("w", i)};
}

const SingleTrieMutableDictionary& Dictionary() {
  static const SingleTrieMutableDictionary* dictionary = mutable_dictionary_benchmarks::Filled(
      mutable_dictionary_testing::MakeEmptySingleTrie(mutable_dictionary_testing::Options()),
      kPairs, PairAt, [](int i) { return i % 1000; });
  return *dictionary;
}

void BM_GetKeyValuePayloadByString(benchmark::State& state) {
  mutable_dictionary_benchmarks::LookUpPayloadsByString(state, Dictionary(), kPairs, PairAt);
}
BENCHMARK(BM_GetKeyValuePayloadByString);

void BM_MergedSearchOverTenPositions(benchmark::State& state) {
  const SingleTrieMutableDictionary& dictionary = Dictionary();
  DictionaryInterface::BFSIteratorOptions options;
  options.score_function = [](const MemoryChunk& payload, const MemoryChunk&) {
    return payload.GetSize() >= 1 ? static_cast<float>(payload.GetConstBasePointer()[0]) : 0.0f;
  };
  int results = 0;
  for (auto _ : state) {
    std::unique_ptr<DictionaryInterface::BFSIterator, DictionaryObjectDeleter> it(
        dictionary.GetBFSKeyIterator(options));
    for (int position = 1; position <= 10; ++position) {
      for (const char* letter : {"a", "b", "c"}) {
        BFSIteratorInput edge;
        edge.start = position - 1;
        edge.end = position;
        edge.text = letter;
        edge.weight = -1.0f;
        edge.can_start = edge.can_continue = edge.continuable = true;
        it->Add(edge);
      }
      it->PrepareEntries(position);
      for (int n = 0; n < 20 && !it->Done(); ++n, it->Next()) ++results;
    }
  }
  state.counters["results"] = benchmark::Counter(results, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MergedSearchOverTenPositions);

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
