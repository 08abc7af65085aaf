// FillCorrectionTokens per input vertex with the Latin model: a 10-letter word typed one letter
// at a time, each vertex corrected in order, through a forward token dictionary of 5,000 source
// keys of up to six letters.
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "benchmark/benchmark.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/corrector/auto_corrector.h"
#include "testing/forward_token_dictionary_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

constexpr int kKeys = 5000;
constexpr char kWord[] = "correction";

const ForwardTokenDictionary& Dictionary() {
  static const ForwardTokenDictionary* const dictionary = [] {
    std::mt19937 random(11);
    std::set<std::string> keys;
    const std::string word = kWord;
    // Pieces of the word and near misses of them, so that corrected paths find keys.
    for (size_t i = 0; i < word.size(); ++i) {
      for (size_t n = 1; n <= 6 && i + n <= word.size(); ++n) keys.insert(word.substr(i, n));
    }
    while (static_cast<int>(keys.size()) < kKeys) {
      std::string key(1 + random() % 6, 'a');
      for (char& c : key) c = word[random() % word.size()];
      keys.insert(key);
    }
    forward_token_dictionary_testing::ForwardRows rows;
    uint64_t code = 1;
    for (const std::string& key : keys) rows.push_back({key, {{(uint64_t{1} << 23) | code++}}});
    proto::ForwardTokenDictionaryMetaData meta;
    meta.set_category(0);
    meta.set_language(26);
    return forward_token_dictionary_testing::BuildForwardTokenDictionary(rows, meta).release();
  }();
  return *dictionary;
}

void BM_FillCorrectionTokensLatin(benchmark::State& state) {
  InputLattice input(16);
  const std::string word = kWord;
  for (size_t i = 0; i < word.size(); ++i) {
    input.AddEdge(InputEdge(-1.0f, -1.0f, NORMAL_INPUT, word.substr(i, 1),
                            static_cast<int16_t>(i), static_cast<int16_t>(i + 1)));
  }
  SeparatorManager separators;
  ObjectSequenceBuckets<short> paths;
  TokenLattice tokens(16);
  proto::CorrectionModelSetting setting;
  setting.set_correction_penalty(-2.0f);
  setting.set_correction_chars("abcdefghijklmnopqrstuvwxyz");
  setting.set_enable_case_conversion(true);
  setting.set_case_conversion_penalty(-3.0f);
  AutoCorrector corrector(input, separators, &Dictionary(), &paths, &tokens,
                          "LatinCorrectionModel", setting, /*max_edit_distance=*/2,
                          /*prefer_min_edit_distance=*/false);
  const int vertices = static_cast<int>(word.size());
  for (auto _ : state) {
    tokens.ResetFrom(0);
    paths.KeepBuckets(0);
    corrector.ResetFrom(0);
    for (int v = 1; v <= vertices; ++v) corrector.FillCorrectionTokens(v);
  }
  state.SetItemsProcessed(state.iterations() * vertices);
}
BENCHMARK(BM_FillCorrectionTokensLatin);

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
