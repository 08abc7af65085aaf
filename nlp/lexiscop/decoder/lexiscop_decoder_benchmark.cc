// Sentences per second through `LexiscopDecoder::Decode2`: the fixture sentence with its language
// model, and random 30-word sentences over 5,000 random phrase pairs with a random bigram model.
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "benchmark/benchmark.h"
#include "nlp/lexiscop/decoder/lexiscop_decoder.h"
#include "testing/phrase_decoder/phrase_decoder_fixture.h"

namespace {

using testing_phrase_decoder::LanguageModel;

// Builds the decoder, tokens and candidates once, outside the timed loop, so each iteration times
// one `Decode2` call; `DoNotOptimize` keeps its result from being discarded.
void BM_FixtureSentence(benchmark::State& state) {
  auto lm = testing_phrase_decoder::FixtureLanguageModel();
  LexiscopDecoder decoder(testing_phrase_decoder::FixtureOptions(lm->lm()));
  const std::vector<std::string> words = {"la", "casa", "blanca", "es", "grande"};
  const auto tokens = testing_phrase_decoder::Tokens(words);
  const DecoderCandidateMap candidates = testing_phrase_decoder::FixtureCandidates(words);
  for (auto _ : state) benchmark::DoNotOptimize(decoder.Decode2(tokens, candidates, false));
  // Each iteration decodes one sentence, so items per second read as sentences per second.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FixtureSentence);

// 5,000 pairs over a 1,000-word source vocabulary (one and two words) and a 2,000-word target
// vocabulary, and a bigram model over 20,000 random target bigrams.
struct RandomSetup {
  RandomSetup() {
    // A fixed seed gives the same pairs, model and sentences on every run.
    std::mt19937 random(17);
    std::uniform_int_distribution<int> source_word(0, 999), target_word(0, 1999);
    std::uniform_real_distribution<float> cost(0.1f, 5.0f);
    for (int i = 0; i < 5000; ++i) {
      std::string source = absl::StrCat("s", source_word(random));
      // Every fifth pair gets a two-word source (1,000 of 5,000) and every third a two-word target
      // (1,667, from i = 0, 3, …, 4998).
      if (i % 5 == 0) absl::StrAppend(&source, " s", source_word(random));
      std::string target = absl::StrCat("t", target_word(random));
      if (i % 3 == 0) absl::StrAppend(&target, " t", target_word(random));
      // Random sources repeat, so pairs with the same source collect into one set under that key.
      pairs[source].insert(DecoderTargetAndCost{target, cost(random)});
    }
    testing_phrase_decoder::WordNgrams ngrams;
    // Every target word gets a unigram, and "</s>" gets one so the model can end a sentence.
    for (int w = 0; w < 2000; ++w) ngrams.push_back({{absl::StrCat("t", w)}, cost(random)});
    ngrams.push_back({{"</s>"}, 1.0f});
    for (int i = 0; i < 20000; ++i) {
      ngrams.push_back({{absl::StrCat("t", target_word(random)),
                         absl::StrCat("t", target_word(random))},
                        cost(random) / 2});
    }
    lm = std::make_unique<LanguageModel>(2, ngrams);
    for (int s = 0; s < 16; ++s) {
      std::vector<std::string> words;
      // Sentence words come from the same 1,000-word vocabulary, so some have no pair and can only
      // pass through.
      for (int i = 0; i < 30; ++i) words.push_back(absl::StrCat("s", source_word(random)));
      sentences.push_back(words);
    }
  }

  // The candidates of `words`: every pair whose source is one word or two adjacent words.
  DecoderCandidateMap Candidates(const std::vector<std::string>& words) const {
    DecoderCandidateMap candidates;
    for (size_t i = 0; i < words.size(); ++i) {
      for (const std::string& key :
           {words[i], i + 1 < words.size() ? absl::StrCat(words[i], " ", words[i + 1]) : ""}) {
        const auto found = pairs.find(key);
        if (found != pairs.end()) candidates[key] = found->second;
      }
    }
    return candidates;
  }

  DecoderCandidateMap pairs;
  std::unique_ptr<LanguageModel> lm;
  std::vector<std::vector<std::string>> sentences;
};

void BM_RandomThirtyWordSentences(benchmark::State& state) {
  // Built once on first use and shared by every run of the benchmark; it is never freed.
  static const RandomSetup* const setup = new RandomSetup;
  LexiscopDecoder decoder(testing_phrase_decoder::FixtureOptions(setup->lm->lm()));
  std::vector<DecoderCandidateMap> candidates;
  // Candidates are built before the loop, but `Tokens` runs inside it and is timed with the
  // search.
  for (const auto& words : setup->sentences) candidates.push_back(setup->Candidates(words));
  size_t next = 0;
  for (auto _ : state) {
    // Cycles through the 16 sentences in order: iteration 16 returns to sentence 0.
    const size_t i = next++ % setup->sentences.size();
    benchmark::DoNotOptimize(
        decoder.Decode2(testing_phrase_decoder::Tokens(setup->sentences[i]), candidates[i], false));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomThirtyWordSentences);

}  // namespace
