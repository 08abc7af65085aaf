// Measures WordPiecePreprocessor::Encode on a synthetic model of 1,000 symbols: the 26 letters,
// the two markers and merges of random neighbouring symbols, encoding random words of 3 to 12
// letters.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "benchmark/benchmark.h"
#include "nlp/lexiscop/nmt_decoder/wordpiece_model.pb.h"
#include "nlp/lexiscop/nmt_decoder/wordpiece_preprocessor.h"

namespace nlp {
namespace {

// Final model size: 2 markers plus 26 letters plus 972 merged symbols.
constexpr int kSymbols = 1000;

std::string SyntheticModel() {
  WordPieceModelPB model;
  model.set_model_number(1);
  model.set_basic_delimiters("");
  std::vector<std::string> texts;
  auto add_symbol = [&](const std::string& text) {
    // Ids follow insertion order, so the first marker gets id 0 and the second gets id 1.
    const int32_t id = static_cast<int32_t>(texts.size());
    WordPieceModelPB::StrI64Pair& value = (*model.mutable_symbolset())[id];
    value.set_str(text);
    value.set_i64(id);
    texts.push_back(text);
    return id;
  };
  for (const char* marker : {"\xE2\x96\x81", "\xE2\x96\x85"}) {
    (*model.mutable_string2symbol())[marker] = add_symbol(marker);
  }
  for (char c = 'a'; c <= 'z'; ++c) {
    (*model.mutable_string2symbol())[std::string(1, c)] = add_symbol(std::string(1, c));
  }
  // A fixed seed builds the same model on every run.
  std::mt19937 random(7);
  absl::flat_hash_set<std::pair<int32_t, int32_t>> pairs;
  while (static_cast<int>(texts.size()) < kSymbols) {
    // Any symbol may be the left side except id 1, which is skipped below; the right side is drawn
    // from ids 2 and up, so neither marker is ever on the right.
    const int32_t left = random() % texts.size();
    const int32_t right = 2 + random() % (texts.size() - 2);  // no marker on the right
    // A pair that is already used is skipped, so each merge entry has its own pair and each loop
    // pass that gets past this line adds exactly one symbol.
    if (left == 1 || !pairs.insert({left, right}).second) continue;
    WordPieceModelPB::I32I32Pair2I32* merge = model.add_symbolpairset();
    merge->mutable_i32i32_pair()->set_i32_1(left);
    merge->mutable_i32i32_pair()->set_i32_2(right);
    // The merged text is the two texts concatenated, so new symbols can build on earlier merges.
    merge->set_i32(add_symbol(texts[left] + texts[right]));
  }
  return model.SerializeAsString();
}

void BM_Encode(benchmark::State& state) {
  WordPiecePreprocessor wpm;
  // The model is built and loaded once, outside the timed loop.
  if (!wpm.LoadFromPbStr(SyntheticModel())) {
    state.SkipWithError("the synthetic model does not load");
    return;
  }
  std::mt19937 random(11);
  // 1024 fixed words, drawn from seed 11 before timing starts.
  std::vector<std::string> words(1024);
  for (std::string& word : words) {
    // The length is 3 + (0..9), so from 3 to 12 letters.
    const int length = 3 + random() % 10;
    for (int i = 0; i < length; ++i) word += static_cast<char>('a' + random() % 26);
  }
  std::vector<std::string> pieces;
  size_t next = 0;
  for (auto _ : state) {
    // Cleared each time because Encode only appends.
    pieces.clear();
    benchmark::DoNotOptimize(wpm.Encode(words[next], &pieces));
    // The words are used in turn and wrap around after the last one.
    next = (next + 1) % words.size();
  }
  // Each iteration encodes one word, so the iteration rate is words per second.
  state.counters["words/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Encode);

}  // namespace
}  // namespace nlp
