// The dictionary's extended preprocessor, built from its seven component specs, tokenising and
// lower-casing a 25-word English sentence (todo "upp_noseg:lc"), in sentences per second.
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "benchmark/benchmark.h"
#include "nlp/preproc/internal/extended_preprocessor.h"
#include "testing/dictionary_preproc_specs.h"

namespace {

// The same fixed text is used on every iteration, so runs can be compared.
constexpr char kSentence[] =
    "The committee's colourful report, published on 12 March 2024, says that most of the "
    "travellers (about 3.5 million) preferred fast trains to aeroplanes last year.";

void BM_DictionaryPreprocessUppNosegLc(benchmark::State& state) {
  // Built once outside the timed loop, so component creation is not measured.
  const nlp::ExtendedPreprocessor preprocessor(testing_util::kDictionaryPreprocSpecs, "", "", "",
                                               false, false);
  // A failed construction would make every iteration return the stored error at once; aborting
  // here keeps such a run from timing nothing.
  CHECK(preprocessor.status().ok()) << preprocessor.status();
  nlp::ExtendedPreprocOptions options(i18n::languages::ENGLISH);
  // Lets inference-only components take part, as in a translation-time call.
  options.inference_mode = true;
  // Reused across iterations, because each call replaces its contents.
  std::vector<nlp::Segment> segments;
  for (auto _ : state) {
    const absl::Status status =
        preprocessor.PreprocessUsingText(options, "upp_noseg:lc", kSentence, &segments);
    // Keeps the call's result from being optimised away.
    benchmark::DoNotOptimize(status.ok());
  }
  // kIsRate divides the iteration count by elapsed time, giving sentences per second.
  state.counters["sentences_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DictionaryPreprocessUppNosegLc);

}  // namespace
