// Lookups of a mutable dictionary of 20,000 pairs: a pair's payload by its strings, and a walk
// of every pair of the keys that begin with one letter.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "benchmark/benchmark.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary.h"
#include "testing/mutable_dictionary_benchmark_helpers.h"
#include "testing/mutable_dictionary_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

constexpr int kPairs = 20000;

std::pair<std::string, std::string> PairAt(int i) {
  return {absl::StrCat(std::string(1, static_cast<char>('a' + i % 26)), i / 3),
          absl::StrCat("w", i)};
}

const MutableDictionary& Dictionary() {
  static const MutableDictionary* dictionary = mutable_dictionary_benchmarks::Filled(
      mutable_dictionary_testing::MakeEmpty(mutable_dictionary_testing::Options()), kPairs, PairAt,
      [](int i) { return i; });
  return *dictionary;
}

void BM_GetKeyValuePayloadByString(benchmark::State& state) {
  mutable_dictionary_benchmarks::LookUpPayloadsByString(state, Dictionary(), kPairs, PairAt);
}
BENCHMARK(BM_GetKeyValuePayloadByString);

void BM_KeyIteratorWalk(benchmark::State& state) {
  const MutableDictionary& dictionary = Dictionary();
  std::unique_ptr<DictionaryInterface::Iterator, DictionaryObjectDeleter> it(
      dictionary.GetKeyIterator(DictionaryInterface::PREFIX_MATCH));
  MemoryChunk payload;
  int pairs = 0;
  for (auto _ : state) {
    it->Reset();
    it->Push("q");
    for (; !it->Done(); it->Next()) {
      it->GetKeyValuePayload(&payload);
      ++pairs;
    }
  }
  state.counters["pairs"] = benchmark::Counter(pairs, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_KeyIteratorWalk);

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
