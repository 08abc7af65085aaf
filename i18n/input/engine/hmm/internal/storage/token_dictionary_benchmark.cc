// The token dictionary's two directions on 50,000 tokens (id -> string by binary search and trie
// key, encoded run -> strings), and the Unicode-block decoding in bytes per second.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "benchmark/benchmark.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/unicode_block_encoding.h"
#include "testing/token_dictionary_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

constexpr int kTokens = 50000;

// Built once and never freed, so every benchmark shares it. The keys are "t" followed by (i *
// 7919) % 1000003, with ids 1..50000; for example, i = 200 gives 1583800 % 1000003 = 583797, so
// the key is "t583797".
const TokenDictionary& Dictionary() {
  static const TokenDictionary* dictionary = [] {
    std::vector<token_dictionary_testing::TokenEntry> tokens;
    for (int i = 1; i <= kTokens; ++i) {
      tokens.push_back({absl::StrCat("t", i * 7919 % 1000003), static_cast<uint64_t>(i)});
    }
    return token_dictionary_testing::BuildTokenDictionary(tokens, 0, 35, true).release();
  }();
  return *dictionary;
}

void BM_GetToken(benchmark::State& state) {
  const TokenDictionary& dictionary = Dictionary();
  TokenValue token;
  std::string text;
  uint64_t id = 1;
  for (auto _ : state) {
    token.id = id;
    benchmark::DoNotOptimize(dictionary.GetToken(token, &text));
    // Cycles the id through 1..kTokens: at 50000, 50000 % 50000 + 1 gives 1.
    id = id % kTokens + 1;
  }
}
BENCHMARK(BM_GetToken);

void BM_GetTokenStringsFromEncodedString(benchmark::State& state) {
  const TokenDictionary& dictionary = Dictionary();
  std::string run;
  // Sixteen tokens with ids 3001..48016 are encoded and concatenated into one run; every id lies
  // within the dictionary's 1..50000.
  for (uint64_t id = 1; id <= 16; ++id) {
    TokenValue token;
    token.id = id * 3001;
    dictionary.UpdateEncodedString(&token);
    run += token.encoded_string;
  }
  std::vector<std::string> texts;
  std::vector<int> languages;
  for (auto _ : state) {
    texts.clear();
    languages.clear();
    // The position restarts at 0, so each iteration decodes the whole run.
    int pos = 0;
    benchmark::DoNotOptimize(
        dictionary.GetTokenStringsFromEncodedString(0, run, &pos, &texts, &languages));
  }
  // Each decode counts as 16 items, one per token in the run.
  state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BM_GetTokenStringsFromEncodedString);

void BM_UnicodeBlockEncodingDecode(benchmark::State& state) {
  UnicodeBlockEncoding encoding;
  encoding.SetLanguage(proto::HINDI);
  std::string encoded;
  // Fills 1024 bytes; i % 3 == 0 puts a tab at 342 of them and 0x95 at the rest.
  for (int i = 0; i < 1024; ++i) encoded.push_back(static_cast<char>(i % 3 == 0 ? '\t' : 0x95));
  std::string text;
  for (auto _ : state) {
    text.clear();
    benchmark::DoNotOptimize(encoding.Decode(encoded, &text));
  }
  // Throughput is measured against the 1024 encoded input bytes.
  state.SetBytesProcessed(state.iterations() * encoded.size());
}
BENCHMARK(BM_UnicodeBlockEncodingDecode);

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
