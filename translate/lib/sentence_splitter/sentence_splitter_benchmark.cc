// Bytes per second of BreakTextWithStringPiece, the call every translate request makes, beside
// ICU's sentence break iterator on the same text (the BM_Icu* lines; for English also its
// abbreviation-aware form) as a reference for the ratio.
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "benchmark/benchmark.h"
#include "translate/lib/sentence_splitter/sentence_splitter.h"
#include "unicode/brkiter.h"
#include "unicode/filteredbrk.h"
#include "unicode/locid.h"
#include "unicode/utext.h"

namespace {

using translate::sentence_splitter::SentenceSplitter;

// Concatenates `times` copies of `piece`; the 81-byte English paragraph repeated 50 times gives
// 4050 bytes per split, so each benchmark measures kilobytes rather than one line.
std::string Repeat(absl::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text.append(piece.data(), piece.size());
  return text;
}

void BreakText(benchmark::State& state, const std::string& text,
               i18n::languages::Language language) {
  // Declared outside the loop so each iteration reuses its capacity; BreakTextWithStringPiece
  // clears it before filling, so after the first iteration no fresh vector is allocated inside the
  // timing.
  std::vector<absl::string_view> sentences;
  for (auto _ : state) {
    SentenceSplitter::BreakTextWithStringPiece(text, language, &sentences);
    // Using the data pointer keeps the compiler from discarding a split whose result is otherwise
    // unused.
    benchmark::DoNotOptimize(sentences.data());
  }
  // Throughput is bytes per iteration times iterations, e.g. 4050 bytes per iteration for English.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

// ICU's sentence breaks over the same UTF-8 bytes, every boundary visited; with
// `abbreviations` through the filtered iterator that keeps the locale's abbreviations whole.
void IcuBreakText(benchmark::State& state, const std::string& text, const char* locale,
                  bool abbreviations) {
  // `status` is passed through every ICU call below, so a failure while building the iterator, the
  // filter or the UText shows up at the one U_FAILURE check.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> breaks(
      icu::BreakIterator::createSentenceInstance(icu::Locale(locale), status));
  if (abbreviations && U_SUCCESS(status)) {
    std::unique_ptr<icu::FilteredBreakIteratorBuilder> builder(
        icu::FilteredBreakIteratorBuilder::createInstance(icu::Locale(locale), status));
    // The filtered wrapper takes over the released iterator, so `breaks` gives it up before
    // `reset` stores the wrapper in its place.
    if (U_SUCCESS(status)) breaks.reset(builder->wrapIteratorWithFilter(breaks.release(), status));
  }
  // The UText is opened once, outside the timed loop, so only setText and the boundary walk are
  // measured.
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) {
    state.SkipWithError("ICU sentence break iterator unavailable");
    return;
  }
  for (auto _ : state) {
    breaks->setText(utext, status);
    int32_t count = 0;
    // Visiting each boundary from first() until DONE makes the iterator walk the whole text, as
    // the splitter does.
    for (int32_t b = breaks->first(); b != icu::BreakIterator::DONE; b = breaks->next()) ++count;
    benchmark::DoNotOptimize(count);
  }
  utext_close(utext);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

const std::string& EnglishText() {
  // Built once on first use behind a never-freed pointer, so it outlives every benchmark;
  // abbreviations, "p.m.", a period inside parentheses and a quoted question exercise the word
  // strategy's special cases.
  static const std::string* const text = new std::string(Repeat(
      "Dr. Smith arrived at 5 p.m. and sat down (see fig. 2.) quietly. \"Why?\" he asked. ", 50));
  return *text;
}

const std::string& JapaneseText() {
  static const std::string* const text = new std::string(Repeat(
      "\u300C\u3053\u3093\u306B\u3061\u306F\u3002\u300D\u4ECA\u65E5\u306F3\uFF0E5\u5EA6"
      "\u3067\u3059\u3002\u672C\u5F53\uFF1F ",
      50));
  return *text;
}

const std::string& ThaiText() {
  static const std::string* const text = new std::string(Repeat(
      "\u0E27\u0E31\u0E19\u0E19\u0E35\u0E49\u0E2D\u0E32\u0E01\u0E32\u0E28\u0E14\u0E35\u0E21"
      "\u0E32\u0E01 \u0E40\u0E23\u0E32\u0E44\u0E1B\u0E40\u0E17\u0E35\u0E48\u0E22\u0E27"
      "\u0E17\u0E30\u0E40\u0E25\u0E01\u0E31\u0E19 ",
      50));
  return *text;
}

// Each language has a splitter benchmark and an ICU one over identical text, so their bytes per
// second can be compared directly.
void BM_English(benchmark::State& state) {
  BreakText(state, EnglishText(), i18n::languages::ENGLISH);
}
void BM_IcuEnglish(benchmark::State& state) { IcuBreakText(state, EnglishText(), "en", false); }
void BM_IcuEnglishAbbreviations(benchmark::State& state) {
  IcuBreakText(state, EnglishText(), "en", true);
}
void BM_Japanese(benchmark::State& state) {
  BreakText(state, JapaneseText(), i18n::languages::JAPANESE);
}
void BM_IcuJapanese(benchmark::State& state) { IcuBreakText(state, JapaneseText(), "ja", false); }
void BM_Thai(benchmark::State& state) { BreakText(state, ThaiText(), i18n::languages::THAI); }
void BM_IcuThai(benchmark::State& state) { IcuBreakText(state, ThaiText(), "th", false); }

BENCHMARK(BM_English);
BENCHMARK(BM_IcuEnglish);
BENCHMARK(BM_IcuEnglishAbbreviations);
BENCHMARK(BM_Japanese);
BENCHMARK(BM_IcuJapanese);
BENCHMARK(BM_Thai);
BENCHMARK(BM_IcuThai);

}  // namespace
