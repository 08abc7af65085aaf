// Characters per second of the FST decoder's best path and top-3 lists, over a two-FST cascade of
// Devanagari syllable rules, and of the hiragana-to-romaji converter.
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "nlp/plenk/translit/api/fst_decoder.h"
#include "nlp/plenk/translit/api/hiragana_to_romaji_translit_model.h"
#include "testing/fst/translit_fsts.h"

namespace {

using translit::api::FstDecoder;

// Consonants (most with two spellings) and vowel signs, then an FST that passes every Latin
// letter through, so that each run goes through two compositions.
const FstDecoder& Decoder() {
  static const FstDecoder* const decoder = [] {
    std::vector<fst_testing::TranslitRule> rules = {
        {"क", "ka", 0}, {"क", "k", 1},  {"ख", "kha", 0}, {"ग", "ga", 0}, {"ग", "g", 1},
        {"त", "ta", 0}, {"त", "t", 1},  {"न", "na", 0},  {"न", "n", 1}, {"म", "ma", 0},
        {"र", "ra", 0}, {"र", "r", 1},  {"ि", "i", 0},   {"ा", "a", 0},  {"े", "e", 0},
        {"्", "", 0},   {"स", "sa", 0}, {"स", "s", 1}};
    std::vector<fst_testing::TranslitRule> latin;
    for (char c = 'a'; c <= 'z'; ++c) latin.push_back({std::string(1, c), std::string(1, c), 0});
    std::stringstream first;
    std::stringstream second;
    // The decoder inverts and reverses: the file listed last runs first.
    fst_testing::ModelFileFst(latin).Write(first, nlp_fst::FstWriteOptions("latin"));
    fst_testing::ModelFileFst(rules).Write(second, nlp_fst::FstWriteOptions("rules"));
    auto* built = new FstDecoder;
    std::vector<std::reference_wrapper<std::istream>> streams = {first, second};
    if (!built->Load(streams, /*invert=*/true).ok()) std::abort();
    return built;
  }();
  return *decoder;
}

const std::string& HindiText() {
  static const std::string* const text = [] {
    auto* built = new std::string;
    for (int i = 0; i < 40; ++i) *built += "नमस्ते किताब सिगरेट, 12 ";
    return built;
  }();
  return *text;
}

constexpr int kHindiCharacters = 40 * 24;

void BM_Transduce(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Decoder().Transduce(HindiText()));
  state.SetItemsProcessed(state.iterations() * kHindiCharacters);
}
BENCHMARK(BM_Transduce);

void BM_TransduceTopK3(benchmark::State& state) {
  const std::string word = "नमस्ते किताब";
  for (auto _ : state) benchmark::DoNotOptimize(Decoder().TransduceTopK(word, 3));
  state.SetItemsProcessed(state.iterations() * 12);
}
BENCHMARK(BM_TransduceTopK3);

void BM_HiraganaToRomaji(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "きょうはがっこうでにっきをかきました。";
  const translit::api::HiraganaToRomajiTranslitModel converter;
  std::string output;
  for (auto _ : state) {
    converter.GetTransliteration(text, &output);
    benchmark::DoNotOptimize(output);
  }
  state.SetItemsProcessed(state.iterations() * 100 * 19);
}
BENCHMARK(BM_HiraganaToRomaji);

}  // namespace
