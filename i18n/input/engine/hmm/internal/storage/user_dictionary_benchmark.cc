// Lookups of a user dictionary of 20,000 pairs (both kinds): an exact key iterator's Push of a
// key followed by GetKeyValuePayload, the score of the key's first visible pair.
#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "absl/strings/str_cat.h"
#include "benchmark/benchmark.h"
#include "i18n/input/engine/hmm/internal/storage/user_dictionary.h"
#include "testing/mutable_dictionary_fixtures.h"
#include "testing/user_dictionary_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

constexpr int kPairs = 20000;

// Each key is the letter for i % 26 followed by i / 3, so 28 gives "c9". The three indices that
// share a given i / 3 are consecutive and so get different letters, which makes all 20,000 keys
// distinct.
std::string KeyAt(int i) {
  return absl::StrCat(std::string(1, static_cast<char>('a' + i % 26)), i / 3);
}

template <typename Dictionary>
const UserDictionary& Loaded() {
  // This is built once per template instantiation, on first use, and is never freed, so every run
  // of the benchmark shares one load. Scores cycle through 1 to 50.
  static const UserDictionary* dictionary = [] {
    std::vector<user_dictionary_testing::Pair> pairs;
    for (int i = 0; i < kPairs; ++i) {
      pairs.push_back({KeyAt(i), absl::StrCat("w", i), 1 + i % 50});
    }
    user_dictionary_testing::FileOptions file;
    file.single_trie = std::is_same<Dictionary, SingleTrieUserDictionary>::value;
    file.dictionary_count = kPairs * 25;
    auto* loaded = new Dictionary();
    if (!loaded->TryLoadFromMemoryChunk(
             mutable_dictionary_testing::ChunkOf(user_dictionary_testing::FileOf(pairs, file)))
             .ok()) {
      // Aborts so that a load failure can never turn into timings of an empty dictionary.
      std::abort();
    }
    return loaded;
  }();
  return *dictionary;
}

template <typename Dictionary>
void BM_PushAndGetKeyValuePayload(benchmark::State& state) {
  const UserDictionary& dictionary = Loaded<Dictionary>();
  std::vector<std::string> keys;
  // A stride of 19 reaches index 1023 * 19 = 19437, which is below kPairs, so every key looked up
  // is present.
  for (int i = 0; i < 1024; ++i) keys.push_back(KeyAt(i * 19));
  std::unique_ptr<DictionaryInterface::Iterator, DictionaryObjectDeleter> it(
      dictionary.GetKeyIterator(DictionaryInterface::EXACT_MATCH));
  MemoryChunk payload;
  size_t i = 0;
  for (auto _ : state) {
    // Reset clears the previous Push, so each iteration looks up one whole key from the root.
    it->Reset();
    benchmark::DoNotOptimize(it->Push(keys[i++ % keys.size()]));
    benchmark::DoNotOptimize(it->GetKeyValuePayload(&payload));
  }
}
BENCHMARK_TEMPLATE(BM_PushAndGetKeyValuePayload, DoubleTrieUserDictionary);
BENCHMARK_TEMPLATE(BM_PushAndGetKeyValuePayload, SingleTrieUserDictionary);

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
