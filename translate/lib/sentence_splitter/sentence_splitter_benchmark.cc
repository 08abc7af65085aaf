// Bytes per second of BreakTextWithStringPiece, the call every translate request makes.
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "benchmark/benchmark.h"
#include "translate/lib/sentence_splitter/sentence_splitter.h"

namespace {

using translate::sentence_splitter::SentenceSplitter;

std::string Repeat(absl::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text.append(piece.data(), piece.size());
  return text;
}

void BreakText(benchmark::State& state, const std::string& text,
               i18n::languages::Language language) {
  std::vector<absl::string_view> sentences;
  for (auto _ : state) {
    SentenceSplitter::BreakTextWithStringPiece(text, language, &sentences);
    benchmark::DoNotOptimize(sentences.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_English(benchmark::State& state) {
  static const std::string text = Repeat(
      "Dr. Smith arrived at 5 p.m. and sat down (see fig. 2.) quietly. \"Why?\" he asked. ", 50);
  BreakText(state, text, i18n::languages::ENGLISH);
}
BENCHMARK(BM_English);

void BM_Japanese(benchmark::State& state) {
  static const std::string text = Repeat(
      "\u300C\u3053\u3093\u306B\u3061\u306F\u3002\u300D\u4ECA\u65E5\u306F3\uFF0E5\u5EA6"
      "\u3067\u3059\u3002\u672C\u5F53\uFF1F ",
      50);
  BreakText(state, text, i18n::languages::JAPANESE);
}
BENCHMARK(BM_Japanese);

void BM_Thai(benchmark::State& state) {
  static const std::string text = Repeat(
      "\u0E27\u0E31\u0E19\u0E19\u0E35\u0E49\u0E2D\u0E32\u0E01\u0E32\u0E28\u0E14\u0E35\u0E21"
      "\u0E32\u0E01 \u0E40\u0E23\u0E32\u0E44\u0E1B\u0E40\u0E17\u0E35\u0E48\u0E22\u0E27"
      "\u0E17\u0E30\u0E40\u0E25\u0E01\u0E31\u0E19 ",
      50);
  BreakText(state, text, i18n::languages::THAI);
}
BENCHMARK(BM_Thai);

}  // namespace
