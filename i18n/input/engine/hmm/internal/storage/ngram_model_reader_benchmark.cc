// Look-ups per second of the n-gram readers: LOUDS forward and reverse (order 3, 16-bit labels)
// and the sparse bigram model, over a 2,000-word vocabulary with 20,000 bigrams and (LOUDS)
// 20,000 trigrams. Each iteration scores one word of a fixed random text, carrying the history.
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "i18n/input/engine/hmm/internal/storage/bigram_model_reader.h"
#include "i18n/input/engine/hmm/internal/storage/louds_ngram_model_reader.h"
#include "i18n/input/engine/hmm/internal/storage/louds_reverse_ngram_model_reader.h"
#include "testing/ngram_model_writers.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::input_engine_testing::ChunkOf;
using ::input_engine_testing::LoudsNgramModelWriter;
using ::input_engine_testing::LoudsReverseNgramModelWriter;
using ::input_engine_testing::SparseBigramModelWriter;
using ::input_engine_testing::WordIdTableImage;

constexpr uint32_t kWords = 2000;
constexpr int kNGrams = 20000;

// The word-id table is derived from kWords, so changing the vocabulary size keeps it consistent
// with the generated ids.
std::string Table() { return WordIdTableImage({kWords - 1, 1, 2, 0, kWords, kWords + 1}); }

// Random n-grams of one fixed seed, with small levels.
std::vector<std::vector<uint32_t>> RandomNGrams(int n, int count) {
  // Seeding with n makes the bigram and trigram sets differ from each other while each set is the
  // same on every run.
  std::mt19937 random(n);
  // Ids start at 3, so 0, 1 and 2 never appear in the generated n-grams; words are drawn
  // independently, so duplicate n-grams can occur.
  std::uniform_int_distribution<uint32_t> word(3, kWords - 1);
  std::vector<std::vector<uint32_t>> ngrams;
  for (int i = 0; i < count; ++i) {
    std::vector<uint32_t> ngram;
    for (int k = 0; k < n; ++k) ngram.push_back(word(random));
    ngrams.push_back(ngram);
  }
  return ngrams;
}

std::vector<uint32_t> Text() {
  std::mt19937 random(7);
  // Unlike the n-grams, the text starts at id 0, so look-ups also hit ids that head no stored
  // n-gram.
  std::uniform_int_distribution<uint32_t> word(0, kWords - 1);
  // 4096 words, reused cyclically by RunLookups.
  std::vector<uint32_t> text(4096);
  for (uint32_t& w : text) w = word(random);
  return text;
}

template <typename Reader>
void RunLookups(Reader* lm, benchmark::State& state) {
  const std::vector<uint32_t> text = Text();
  // The history starts at NullHistory and each Lookup writes the next history back into the same
  // variable, so every look-up is conditioned on the words before it in the text.
  uint64_t history = lm->NullHistory();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(lm->Lookup(history, text[i], &history, nullptr));
    // The index wraps after 4096 words, while the history carries over across the wrap.
    i = (i + 1) % text.size();
  }
  // One item per iteration, so the report reads as look-ups per second.
  state.SetItemsProcessed(state.iterations());
}

void BM_LoudsForwardLookup(benchmark::State& state) {
  LoudsNgramModelWriter writer(kWords - 1);
  // Bigrams get value 10 and trigrams 5; the image below is built with order 3 and 16-bit labels.
  for (const auto& bigram : RandomNGrams(2, kNGrams)) writer.Add(bigram, 10);
  for (const auto& trigram : RandomNGrams(3, kNGrams)) writer.Add(trigram, 5);
  const std::string image = writer.Parts(3, Table()).Image<SimpleArray<unsigned short>>();
  Louds16NgramModelReader lm;
  if (!lm.LoadFromMemoryChunk(ChunkOf(image), "").ok()) state.SkipWithError("load failed");
  RunLookups(&lm, state);
}
BENCHMARK(BM_LoudsForwardLookup);

void BM_LoudsReverseLookup(benchmark::State& state) {
  LoudsReverseNgramModelWriter writer;
  // The reverse writer receives every vocabulary word as a unigram with value 50, added before the
  // bigrams and trigrams.
  for (uint32_t w = 0; w < kWords; ++w) writer.Add({w}, 50);
  for (const auto& bigram : RandomNGrams(2, kNGrams)) writer.Add(bigram, 10);
  for (const auto& trigram : RandomNGrams(3, kNGrams)) writer.Add(trigram, 5);
  const std::string image = writer.Parts(3, Table()).Image<SimpleArray<unsigned short>>();
  LoudsReverse16NgramModelReader lm;
  if (!lm.LoadFromMemoryChunk(ChunkOf(image), "").ok()) state.SkipWithError("load failed");
  RunLookups(&lm, state);
}
BENCHMARK(BM_LoudsReverseLookup);

void BM_SparseBigramLookup(benchmark::State& state) {
  SparseBigramModelWriter writer(kWords);
  for (const auto& bigram : RandomNGrams(2, kNGrams)) {
    // The sparse writer takes the second word as uint16_t; every generated id is below 2000, so
    // the cast keeps it unchanged.
    writer.AddBigram(bigram[0], static_cast<uint16_t>(bigram[1]), 10);
  }
  const std::string image = writer.Image(Table());
  BigramModelReader lm;
  if (!lm.LoadFromMemoryChunk(ChunkOf(image), "").ok()) state.SkipWithError("load failed");
  RunLookups(&lm, state);
}
BENCHMARK(BM_SparseBigramLookup);

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
