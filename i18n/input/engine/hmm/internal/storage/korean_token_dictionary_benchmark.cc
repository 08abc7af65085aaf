// Speed of the Korean token dictionary's depth-first lookup of one syllable (spelled in jamo, then
// looked up in the trie, its token value read and the segment popped) in a dictionary of every
// precomposed syllable.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "i18n/input/engine/hmm/internal/storage/korean_token_dictionary.h"
#include "testing/korean_token_dictionary_fixtures.h"
#include "testing/token_dictionary_fixtures.h"
#include "util/utf8/internal/rune.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

std::string Syllable(int code_point) {
  char utf8[UTFmax];
  Rune rune = code_point;
  return std::string(utf8, runetochar(utf8, &rune));
}

const KoreanTokenDictionary& AllSyllables() {
  static const KoreanTokenDictionary* const dictionary = [] {
    std::vector<token_dictionary_testing::TokenEntry> tokens;
    for (int c = 0xAC00; c <= 0xD7A3; ++c) {
      std::string jamo;
      KoreanTokenDictionary::GetJamoFromHangul(Syllable(c), &jamo);
      tokens.push_back({jamo, (uint64_t{1} << 23) | static_cast<uint64_t>(c - 0xAC00 + 1)});
    }
    return korean_token_dictionary_testing::BuildKoreanTokenDictionary(tokens, 0, 9, false)
        .release();
  }();
  return *dictionary;
}

void BM_KoreanDepthFirstLookup(benchmark::State& state) {
  const KoreanTokenDictionary& dictionary = AllSyllables();
  std::vector<std::string> queries;
  for (int c = 0xAC00; c <= 0xD7A3; c += 97) queries.push_back(Syllable(c));
  std::unique_ptr<TokenDictionaryIterator, TokenDictionaryIteratorDeleter> it(
      dictionary.GetIterator());
  TokenValue value;
  size_t i = 0;
  for (auto _ : state) {
    const std::string& query = queries[i++ % queries.size()];
    if (!it->PushSource(-1, 26, query) || !it->GetTokenValue(&value)) {
      state.SkipWithError("a syllable was not found");
      break;
    }
    benchmark::DoNotOptimize(value.id);
    it->Pop();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KoreanDepthFirstLookup);

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
