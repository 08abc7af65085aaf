// Speed of the sentence router: a 20-sentence text through splitting, the single-term path, the
// phrase-based path with the dictionary's candidates and joining, over the sample dictionary.
// The phrase decoder is the stand-in, so the figure is the router's own cost around the search.
#include <memory>
#include <string>

#include "absl/log/check.h"
#include "benchmark/benchmark.h"
#include "testing/mergeddict/loaded_dictionary.h"
#include "testing/mergeddict/sample_dictionary.h"
#include "translating/native_app/dictionary/merged_dict_translation.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

constexpr int kSentences = 20;

void BM_RouterSentences(benchmark::State& bench) {
  std::unique_ptr<testing_mergeddict::LoadedDictionary> dict =
      testing_mergeddict::LoadedDictionary::Load("en", "es",
                                                 testing_mergeddict::WriteSampleDictionary());
  CHECK(dict != nullptr);
  MergedDictState& state = dict->state();
  state.is_pbmt_supported = true;
  for (auto& decoder : state.pbmt_decoders) {
    decoder = std::make_unique<LexiscopDecoder>(DecoderOptions());
  }
  std::string text;
  for (int i = 0; i < kSentences; ++i) text += "The big cat sees the dog. ";
  std::string translation;
  offline::service::ExecutionInfo info;
  for (auto _ : bench) {
    const absl::Status status = DoTranslate(state, "en", "es", text, /*split_sentences=*/true,
                                            nullptr, &translation, nullptr, &info, nullptr);
    benchmark::DoNotOptimize(status);
    benchmark::DoNotOptimize(translation);
  }
  CHECK(info.source() == offline::service::SOURCE_MULTIPLE_SENTENCES);
  bench.SetItemsProcessed(bench.iterations() * kSentences);
}
BENCHMARK(BM_RouterSentences);

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
