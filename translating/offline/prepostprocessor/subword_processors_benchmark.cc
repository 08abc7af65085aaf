// Tokens per second of the neural translator's subword processors: WpmProcessor's
// ConvertTokensToSequence over a model of a few hundred word pieces, and SpmProcessor's Encode
// over a small unigram model (skipped where SentencePiece cannot be loaded).
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "benchmark/benchmark.h"
#include "nlp/lexiscop/nmt_decoder/test_wordpiece_models.h"
#include "nlp/sentencepiece/test_models.h"
#include "testing/string_file_handle.h"
#include "translating/offline/prepostprocessor/spm_processor.h"
#include "translating/offline/prepostprocessor/wpm_processor.h"

namespace translating {
namespace offline {
namespace prepostprocessor {
namespace {

using ::model_file_testing::StringFileHandle;

// Random words of 2 to 10 letters, and pieces made of their two- and three-letter stretches.
std::vector<std::string> RandomWords(int count) {
  // The fixed seed 11 makes every run draw the same words, so vocabularies and sentences stay
  // comparable across runs.
  std::mt19937 random(11);
  // Both bounds are inclusive, so words have 2 to 10 letters.
  std::uniform_int_distribution<int> length(2, 10);
  std::uniform_int_distribution<int> letter('a', 'z');
  std::vector<std::string> words;
  for (int i = 0; i < count; ++i) {
    std::string word;
    // The drawn length is counted down to zero, adding one letter from 'a' to 'z' per step.
    for (int n = length(random); n > 0; --n) word.push_back(static_cast<char>(letter(random)));
    words.push_back(word);
  }
  return words;
}

void BM_WpmConvertTokensToSequence(benchmark::State& state) {
  const std::vector<std::string> words = RandomWords(1000);
  std::vector<std::string> pieces;
  for (int i = 0; i < 300; ++i) {
    const std::string& word = words[i];
    // Each of the first 300 words gives a word-start piece of the marker plus its first three
    // letters; substr clamps, so a two-letter word gives the marker plus both letters. Words
    // longer than four letters also give a continuation piece of letters 3 and 4; for example,
    // "planet" gives "▁pla" and "ne".
    pieces.push_back(absl::StrCat("\u2581", word.substr(0, 3)));
    if (word.size() > 4) pieces.push_back(word.substr(3, 2));
  }
  // The vocabulary lists <unk>, <s> and </s> first, then the pieces, then all 26 single letters,
  // so any leftover letter has an id.
  std::string vocab = "<unk>\n<s>\n</s>\n";
  for (const std::string& piece : pieces) absl::StrAppend(&vocab, piece, "\n");
  for (char c = 'a'; c <= 'z'; ++c) absl::StrAppend(&vocab, std::string(1, c), "\n");
  WpmProcessor processor;
  quillmere::device::ops::WpmProcessorParams params;
  params.set_wpm_filename("wpm");
  params.set_vocab_filename("vocab");
  const absl::Status loaded = processor.Load(
      params,
      WpmProcessor::FileHandleMap{
          {"wpm", std::make_shared<const StringFileHandle>(
                      nlp::testing_wpm::WordPieceModel("abcdefghijklmnopqrstuvwxyz", pieces))},
          {"vocab", std::make_shared<const StringFileHandle>(vocab)}});
  // A failed Load marks the benchmark as skipped with the library's message instead of timing a
  // processor without a model.
  if (!loaded.ok()) {
    state.SkipWithError(std::string(loaded.message()).c_str());
    return;
  }
  // The sentence is the first 20 words, all of which contributed pieces to the model.
  const std::vector<std::string> sentence(words.begin(), words.begin() + 20);
  std::vector<int> ids;
  std::vector<int> starts;
  // The same buffers are used on every iteration. ConvertTokensToSequence clears them on each
  // call, so they keep their capacity and are not grown anew.
  for (auto _ : state) {
    benchmark::DoNotOptimize(processor.ConvertTokensToSequence(sentence, &ids, &starts));
  }
  // Items are counted as words, 20 per iteration, not as ids produced.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sentence.size()));
  // kIsRate divides the count by elapsed time, which gives tokens per second.
  state.counters["tokens_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations() * sentence.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WpmConvertTokensToSequence);

void BM_SpmEncode(benchmark::State& state) {
  if (nlp::testing_spm::SkipSentencePieceTests()) {
    state.SkipWithError("SentencePiece is not available");
    return;
  }
  std::vector<std::pair<std::string, float>> pieces;
  // Every letter at -5 and the marker at -4 let any text of lowercase letters and spaces be
  // segmented. Whole-word pieces at -2 score higher than letters where they occur.
  for (char c = 'a'; c <= 'z'; ++c) pieces.emplace_back(std::string(1, c), -5.0f);
  pieces.emplace_back("\u2581", -4.0f);
  const std::vector<std::string> words = RandomWords(1000);
  // The set removes repeated words among the first 300, so each whole-word piece is added only
  // once.
  const std::set<std::string> distinct(words.begin(), words.begin() + 300);
  for (const std::string& word : distinct) pieces.emplace_back(absl::StrCat("\u2581", word), -2.0f);
  SentencePieceModelParams params;
  params.set_model_filename("spm");
  absl::StatusOr<std::unique_ptr<SpmProcessor>> processor = SpmProcessor::Create(
      params, std::make_shared<const StringFileHandle>(nlp::testing_spm::UnigramModel(pieces)));
  if (!processor.ok()) {
    state.SkipWithError(std::string(processor.status().message()).c_str());
    return;
  }
  const std::vector<std::string> sentence(words.begin(), words.begin() + 20);
  // The 20 words joined by single spaces form one text, still counted as 20 tokens below.
  const std::string text = absl::StrJoin(sentence, " ");
  // The encode result goes to DoNotOptimize so the call is not dropped as unused.
  for (auto _ : state) benchmark::DoNotOptimize((*processor)->Encode(text));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sentence.size()));
  state.counters["tokens_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations() * sentence.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpmEncode);

}  // namespace
}  // namespace prepostprocessor
}  // namespace offline
}  // namespace translating
