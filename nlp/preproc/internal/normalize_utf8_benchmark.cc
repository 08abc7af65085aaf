/*
 * Measures the throughput of the string-returning NormalizeForMatch on about 4 KiB of mixed text
 * that needs case folding, composition and fullwidth mapping.
 */
#include <string>

#include "benchmark/benchmark.h"
#include "nlp/preproc/internal/normalize_utf8.h"

namespace {

void BM_NormalizeForMatch(benchmark::State& state) {
  std::string text;
  while (text.size() < 4096) {
    text += "Die Straße ist \u00C4RGERLICH lang, \uFF21\uFF22\uFF23 e\u0301t\u00E9 caf\u00E9. ";
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(nlp::NormalizeUTF8::NormalizeForMatch(text));
  }
  // Input bytes per run times the number of runs, so the report is in input bytes per second.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}
BENCHMARK(BM_NormalizeForMatch);

}  // namespace
