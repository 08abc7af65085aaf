// Speed of the forward token dictionary's searches on 20,000 keys: a depth-first search of one
// token's segments (PushSeparator) and a breadth-first preparation of one lattice vertex
// (PrepareEntries).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"
#include "i18n/input/engine/hmm/internal/storage/forward_token_dictionary.h"
#include "testing/forward_token_dictionary_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::forward_token_dictionary_testing::BuildForwardTokenDictionary;
using ::forward_token_dictionary_testing::ForwardMeta;
using ::forward_token_dictionary_testing::ForwardRows;

constexpr int kKeys = 20000;

// The key of number `n`: its base-26 letters, at least three.
std::string KeyOf(int n) {
  std::string key;
  // Appends base-26 digits lowest first and keeps going until three letters are written and n is
  // used up. For n = 27 it pushes 'b' (27 % 26 = 1), then 'b' (n = 1), then 'a' to reach three
  // letters, giving "bba". Every n below 20,000 gives a distinct key of three or four letters.
  for (int i = 0; i < 3 || n > 0; ++i, n /= 26) key.push_back(static_cast<char>('a' + n % 26));
  return key;
}

const ForwardTokenDictionary& Dictionary() {
  // Built once on the first call and released, so the dictionary outlives every benchmark run.
  static const ForwardTokenDictionary* dictionary = [] {
    ForwardRows rows;
    for (int n = 0; n < kKeys; ++n) {
      // Bit 29 is set, the same place the tests put a category (they shift the category left by
      // 29), and n + 1 sits below it.
      const uint64_t id = (uint64_t{1} << 29) | static_cast<uint64_t>(n + 1);
      // One token per key, with score level n % 256.
      rows.push_back({KeyOf(n), {{id, static_cast<uint32_t>(n % 256)}}});
    }
    ForwardMeta meta;
    meta.set_category(1);
    meta.set_language(26);
    meta.set_has_token_scores(true);
    meta.set_score_prefix_matches(true);
    return BuildForwardTokenDictionary(rows, meta).release();
  }();
  return *dictionary;
}

void BM_DFSPushSeparator(benchmark::State& state) {
  std::unique_ptr<TokenDictionaryIterator, TokenDictionaryIteratorDeleter> it(
      Dictionary().GetIterator());
  int n = 0;
  for (auto _ : state) {
    const std::string key = KeyOf(n++ % kKeys);
    // Reset clears the recorded segments but keeps what the trie iterator holds, so PushSeparator
    // pops only the segments that differ from the previous key.
    it->Reset();
    // Segments go in last first: the tail, then the first letter, so the search reads key[0] and
    // then the rest.
    it->PushSource(-1, 26, key.substr(1));
    it->PushSource(-1, 26, key.substr(0, 1));
    benchmark::DoNotOptimize(it->PushSeparator());
    benchmark::DoNotOptimize(it->Done());
  }
  // One lookup counts as one item.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DFSPushSeparator);

void BM_BFSPrepareEntries(benchmark::State& state) {
  std::unique_ptr<TokenDictionaryBFSIterator, TokenDictionaryIteratorDeleter> it(
      Dictionary().GetBFSIterator());
  int n = 0;
  for (auto _ : state) {
    const std::string key = KeyOf(n++ % kKeys);
    // Clears the previous key's prepared entries and target inputs before a new lattice is built
    // from vertex 0.
    it->ResetFrom(0);
    // One single-letter source edge from vertex i to i + 1.
    for (size_t i = 0; i < key.size(); ++i) {
      TokenDictionaryBFSIterator::TokenDictBFSIteratorInput input;
      input.start = static_cast<int32_t>(i);
      input.end = static_cast<int32_t>(i + 1);
      input.text = absl::string_view(key).substr(i, 1);
      input.can_start = true;
      input.can_continue = true;
      input.continuable = true;
      input.type = SOURCE_TOKEN_INPUT;
      it->Add(input);
    }
    // The key's length is its last vertex, where a whole-key match ends.
    it->PrepareEntries(static_cast<int>(key.size()));
    benchmark::DoNotOptimize(it->Done());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BFSPrepareEntries);

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
