// Helpers shared by the mutable dictionaries' benchmarks: a dictionary filled with numbered
// pairs through its editor, and the lookup of pairs' payloads by their strings.
//
//   static const MutableDictionary* dictionary = mutable_dictionary_benchmarks::Filled(
//       mutable_dictionary_testing::MakeEmpty(mutable_dictionary_testing::Options()), kPairs,
//       PairAt, [](int i) { return i; });
#ifndef TESTING_MUTABLE_DICTIONARY_BENCHMARK_HELPERS_H_
#define TESTING_MUTABLE_DICTIONARY_BENCHMARK_HELPERS_H_

#include <cstdint>
#include <memory>

#include "benchmark/benchmark.h"
#include "i18n/input/engine/hmm/public/dictionary_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "testing/mutable_dictionary_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace mutable_dictionary_benchmarks {

// Adds pairs 0 to count - 1 (`pair_at(i)`, a key and a value) to `dictionary` through its
// editor, each with the 4-byte payload of count `payload_count(i)`; the dictionary, released.
template <typename Dictionary, typename PairAt, typename PayloadCount>
const Dictionary* Filled(std::unique_ptr<Dictionary> dictionary, int count, PairAt pair_at,
                         PayloadCount payload_count) {
  std::unique_ptr<DictionaryInterface::Editor, DictionaryObjectDeleter> editor(
      dictionary->Edit());
  for (int i = 0; i < count; ++i) {
    const auto [key, value] = pair_at(i);
    editor->Add(key, value,
                mutable_dictionary_testing::PayloadOf(static_cast<uint32_t>(payload_count(i)), 4),
                MemoryChunk());
  }
  return dictionary.release();
}

// The benchmark loop of a payload lookup by strings, visiting the `count` pairs 7919 apart.
template <typename Dictionary, typename PairAt>
void LookUpPayloadsByString(benchmark::State& state, const Dictionary& dictionary, int count,
                            PairAt pair_at) {
  MemoryChunk payload;
  int i = 0;
  for (auto _ : state) {
    const auto [key, value] = pair_at(i);
    benchmark::DoNotOptimize(dictionary.GetKeyValuePayloadByString(key, value, &payload));
    i = (i + 7919) % count;
  }
}

}  // namespace mutable_dictionary_benchmarks
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // TESTING_MUTABLE_DICTIONARY_BENCHMARK_HELPERS_H_
