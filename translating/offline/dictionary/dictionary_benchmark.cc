/*
 * Benchmarks Dictionary::Lookup over an in-memory English-German lexicon of 20000 source words,
 * each with one noun target and one verb target.
 */
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "benchmark/benchmark.h"
#include "testing/lexicon/lexicon_writer.h"
#include "translating/offline/dictionary/dictionary.h"
#include "translating/offline/dictionary/part_of_speech.pb.h"

namespace {

void BM_DictionaryLookup(benchmark::State& state) {
  std::vector<lexicon_testing::LexiconEntry> entries;
  for (int i = 0; i < 20000; ++i) {
    entries.push_back({absl::StrCat("word", i), absl::StrCat("wort", i), nlp_lex::NOUN});
    entries.push_back({absl::StrCat("word", i), absl::StrCat("verb", i), nlp_lex::VERB});
  }
  const std::string bytes = lexicon_testing::WriteLexicon("en", "de", "2024-01-01", entries, {});
  auto dictionary = translating::offline::dictionary::Dictionary::Create(
      "en", "de", std::make_shared<lexicon_testing::StringFileHandle>(bytes));
  // Reports a lexicon that fails to open as a benchmark error instead of timing nothing.
  if (!dictionary.ok()) {
    state.SkipWithError("cannot open the lexicon");
    return;
  }
  int i = 0;
  for (auto _ : state) {
    auto result = (*dictionary)->Lookup(absl::StrCat("word", i));
    benchmark::DoNotOptimize(result);
    // 7919 is prime and does not divide 20000, so the step is coprime with it and the index visits
    // all 20000 words before repeating.
    i = (i + 7919) % 20000;
  }
}
BENCHMARK(BM_DictionaryLookup);

}  // namespace
