// Speed of the direct token dictionary's id lookup of one character over a table of 64 ranges.
#include <cstdint>
#include <memory>
#include <string>

#include "benchmark/benchmark.h"
#include "i18n/input/engine/hmm/internal/storage/direct_token_dictionary.h"
#include "testing/direct_token_dictionary_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::direct_token_dictionary_testing::BuildDirectTokenDictionary;
using ::direct_token_dictionary_testing::DirectMeta;
using ::direct_token_dictionary_testing::DirectRanges;

void BM_GetTokenIdByString(benchmark::State& state) {
  DirectRanges ranges;
  for (uint32_t i = 0; i < 64; ++i) ranges.push_back({0x40 + i * 0x100, 0x80});
  std::unique_ptr<DirectTokenDictionary> dictionary =
      BuildDirectTokenDictionary(DirectMeta(1, 26, 0, 0), ranges);
  const std::string texts[] = {"a", "\u0C41", "\u2050", "Z"};
  size_t i = 0;
  for (auto _ : state) {
    uint64_t id = 0;
    benchmark::DoNotOptimize(dictionary->GetTokenIdByString(texts[i++ & 3], false, &id));
    benchmark::DoNotOptimize(id);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetTokenIdByString);

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
