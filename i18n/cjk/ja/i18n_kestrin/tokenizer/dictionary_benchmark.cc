// Prefix lookups per second over a dictionary of 10^4 keys.
#include <random>
#include <set>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "i18n/cjk/ja/i18n_kestrin/base/util.h"
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/dictionary.h"
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/reverse_dictionary_codec.h"
#include "testing/kestrin/dictionary_image_writer.h"

namespace i18n_kestrin {
namespace tokenizer {
namespace {

// Keys of one to four kanji and kana; readings of as many hiragana.
std::string RandomText(std::mt19937* rng, char32_t first, char32_t count, int length) {
  // Each code point is `first` plus a draw modulo `count`. With 0x4E00 and 50 the code points are
  // 0x4E00 to 0x4E31; a length of 0 gives an empty string.
  std::string text;
  for (int i = 0; i < length; ++i) Util::UCS4ToUTF8Append(first + (*rng)() % count, &text);
  return text;
}

// Continues through every key and token and sums the costs, so each lookup's token decoding has a
// result that is used.
class CountingCallback : public Dictionary::Callback {
 public:
  ResultType OnKey(absl::string_view) override { return kContinue; }
  ResultType OnToken(absl::string_view, const dictionary::Token& token) override {
    cost_sum += token.cost;
    return kContinue;
  }
  int64_t cost_sum = 0;
};

void BM_LookupPrefix(benchmark::State& state) {
  // The fixed seed makes the keys, the tokens and the looked-up texts the same on every run.
  std::mt19937 rng(1);
  std::vector<kestrin_testing::DictionaryEntry> entries;
  std::set<std::string> keys;
  while (keys.size() < 10000) {
    const int length = 1 + rng() % 4;
    // Keys share prefixes: the first character comes from a small set.
    std::string key = RandomText(&rng, 0x4E00, 50, 1) + RandomText(&rng, 0x4E00, 400, length - 1);
    // A duplicate key is dropped before any entry is added, so `entries` and `keys` stay one to
    // one.
    if (!keys.insert(key).second) continue;
    std::vector<dictionary::TokenInfo> tokens;
    // The reading has twice as many hiragana as the key has characters. The cost is below 8000 and
    // both ids are below 4000.
    tokens.push_back(kestrin_testing::MakeToken(RandomText(&rng, 0x3041, 80, length * 2),
                                                rng() % 8000, rng() % 4000, rng() % 4000));
    entries.push_back({key, std::move(tokens)});
  }
  const ReverseDictionaryCodec codec;
  const std::string image = kestrin_testing::WriteDictionaryImage(codec, entries, {});
  Dictionary dictionary;
  if (!dictionary.Init(&codec, image.data(), image.size())) {
    state.SkipWithError("Init failed");
    return;
  }
  std::vector<std::string> texts;
  // Each text is a stored key plus "です", so every lookup finds at least that key among its
  // prefixes.
  for (int i = 0; i < 1000; ++i) texts.push_back(entries[rng() % entries.size()].key + "です");
  CountingCallback callback;
  size_t next = 0;
  for (auto _ : state) {
    dictionary.LookupPrefix(texts[next], &callback);
    // Walks the 1000 texts in order, wrapping back to the first.
    next = (next + 1) % texts.size();
  }
  // Keeps the summed costs alive so the lookups cannot be optimized away.
  benchmark::DoNotOptimize(callback.cost_sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupPrefix);

}  // namespace
}  // namespace tokenizer
}  // namespace i18n_kestrin
