/*
 * Measures ConvertString from Simplified to Traditional on mixed Chinese, punctuation and Latin
 * text of at least 64 and 4096 bytes, using the engine that the flag names.
 */
#include <string>

#include "benchmark/benchmark.h"
#include "i18n/cjk/c2c/c2c_converter.h"

namespace {

void BM_ConvertString(benchmark::State& state) {
  C2CConverter converter;
  std::string text;
  // Whole sentences are appended, so the text can run past the requested length.
  while (text.size() < static_cast<size_t>(state.range(0))) {
    text += "这是一个关于头发和面条的句子，皇后说：干净的后院。Hello 123 ";
  }
  for (auto _ : state) {
    // A fresh copy per iteration, because conversion happens in place.
    std::string copy = text;
    benchmark::DoNotOptimize(converter.ConvertString(&copy, SC2TC));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ConvertString)->Arg(64)->Arg(4096);

}  // namespace
