// The static dictionary's breadth-first key search over a 10-position lattice (two edges per
// position) and GetValue by entry id, on 20,000 keys.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "benchmark/benchmark.h"
#include "i18n/input/engine/hmm/internal/storage/static_dictionary.h"
#include "testing/static_dictionary_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

constexpr char kLetters[] = "abcdefgh";

// Keys spelled with eight letters, each with two values.
const StaticDictionary& Dictionary() {
  // Built once on first use and never freed, so both benchmarks share one dictionary for the whole
  // process.
  static const StaticDictionary* dictionary = [] {
    std::vector<static_dictionary_testing::Entry> entries;
    for (int i = 0; i < 20000; ++i) {
      std::string key;
      // The key spells i + 1 in base 8, lowest digit first, with 'a' standing for digit 0: i = 0
      // gives "b" and i = 7 gives "ab". A key never ends in 'a', so all 20,000 keys are distinct.
      for (int n = i + 1; n > 0; n /= 8) key.push_back(kLetters[n % 8]);
      // Each key gets two values, with payload bytes i and i + 1, which wrap at 256.
      entries.push_back({key, absl::StrCat("w", i), static_cast<uint8_t>(i)});
      entries.push_back({key, absl::StrCat("v", i), static_cast<uint8_t>(i + 1)});
    }
    return static_dictionary_testing::Build(entries, {}).release();
  }();
  return *dictionary;
}

void BM_BFSKeySearch(benchmark::State& state) {
  const StaticDictionary& dictionary = Dictionary();
  // One iterator serves every round; ResetFrom(0) restarts it at position 0 each time.
  std::unique_ptr<DictionaryInterface::BFSIterator, DictionaryObjectDeleter> it(
      dictionary.GetBFSKeyIterator({}));
  for (auto _ : state) {
    it->ResetFrom(0);
    int results = 0;
    for (int position = 0; position < 10; ++position) {
      for (int k = 0; k < 2; ++k) {
        BFSIteratorInput edge;
        edge.start = position;
        edge.end = position + 1;
        // At position p the two edges read letter (p + k) % 8 with weights 0 and -0.5; at position
        // 0 they read 'a' and 'b'.
        edge.text = absl::string_view(kLetters + (position + k) % 8, 1);
        edge.weight = -0.5f * k;
        edge.can_start = true;
        edge.can_continue = true;
        edge.continuable = true;
        it->Add(edge);
      }
      for (it->PrepareEntries(position + 1); !it->Done(); it->Next()) ++results;
    }
    benchmark::DoNotOptimize(results);
  }
}
BENCHMARK(BM_BFSKeySearch);

void BM_GetValueByEntryId(benchmark::State& state) {
  const StaticDictionary& dictionary = Dictionary();
  std::vector<uint64_t> entry_ids;
  std::unique_ptr<DictionaryInterface::Iterator, DictionaryObjectDeleter> it(
      dictionary.GetKeyIterator(DictionaryInterface::PREFIX_MATCH));
  it->Push("a");
  // Before timing starts, collects at most 1024 ids of keys beginning with "a", which are the keys
  // where i + 1 is divisible by 8.
  for (; !it->Done() && entry_ids.size() < 1024; it->Next()) {
    uint64_t id = 0;
    it->GetEntryId(&id);
    entry_ids.push_back(id);
  }
  std::string value;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dictionary.GetValue(entry_ids[i], &value));
    // Cycles through the collected ids so that successive lookups hit different entries.
    i = (i + 1) % entry_ids.size();
  }
}
BENCHMARK(BM_GetValueByEntryId);

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
