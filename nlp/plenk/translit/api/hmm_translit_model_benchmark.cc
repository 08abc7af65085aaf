// Words per second of the HMM engine romanising Korean text over the small fixture model (token
// dictionary, decoding dictionary and unigram language model read in place from file handles).
#include <cstdlib>
#include <memory>
#include <string>

#include "benchmark/benchmark.h"
#include "nlp/plenk/translit/api/hmm_translit_model.h"
#include "testing/hmm_translit_model_fixtures.h"

namespace {

using translit::api::HMMTranslitModel;

const HMMTranslitModel& Model() {
  static const HMMTranslitModel* const model = [] {
    translit::api::TranslitModelConfig config;
    config.resource_to_file_handle =
        hmm_translit_testing::FileHandlesOf(hmm_translit_testing::KoreanModelFiles());
    auto* built = new HMMTranslitModel("ko", config, "", 1);
    if (!built->Load().ok()) std::abort();
    return built;
  }();
  return *model;
}

constexpr int kRepeats = 25;
constexpr int kWordsPerRepeat = 4;

void BM_TransliterateWords(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < kRepeats; ++i) text += "한국어 서울 가 한국 ";
  if (Model().GetTransliteration("한국") != "hanguk") std::abort();
  for (auto _ : state) benchmark::DoNotOptimize(Model().GetTransliteration(text));
  state.SetItemsProcessed(state.iterations() * kRepeats * kWordsPerRepeat);
}
BENCHMARK(BM_TransliterateWords);

}  // namespace
