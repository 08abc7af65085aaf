// Speed of the character classes on the preprocessing road: letter and white-space spans over
// mixed text, and the punctuation test per code point.
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "i18n/utf8/char_properties.h"
#include "util/utf8/internal/unicodeprops.h"

namespace {

// Latin, Cyrillic, Han and Hangul words with punctuation and a few kinds of white space.
std::string MixedText() {
  const std::string piece =
      "Grüße aus Köln, 東京 und Москва!\t한국어 text (with 12 digits)\xE3\x80\x80" "end. ";
  std::string text;
  while (text.size() < (1 << 16)) text += piece;
  return text;
}

// Splits the text into alternating runs, as a tokenizer does.
template <int (*SpanIn)(const char*, int), int (*SpanOut)(const char*, int)>
void SpanRuns(benchmark::State& state) {
  const std::string text = MixedText();
  const int length = static_cast<int>(text.size());
  for (auto _ : state) {
    int runs = 0;
    for (int pos = 0; pos < length; ++runs) {
      const int in = SpanIn(text.data() + pos, length - pos);
      pos += in;
      if (pos < length) pos += SpanOut(text.data() + pos, length - pos);
    }
    benchmark::DoNotOptimize(runs);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}

int SpanLetter(const char* s, int len) { return UnicodeProps::SpanUTF8Letter(s, len); }
int SpanNotLetter(const char* s, int len) { return UnicodeProps::SpanUTF8NotLetter(s, len); }
int SpanWhitespace(const char* s, int len) { return UnicodeProps::SpanUTF8Whitespace(s, len); }
int SpanNotWhitespace(const char* s, int len) {
  return UnicodeProps::SpanUTF8NotWhitespace(s, len);
}

void BM_SpanUTF8Letter(benchmark::State& state) { SpanRuns<SpanLetter, SpanNotLetter>(state); }
BENCHMARK(BM_SpanUTF8Letter);

void BM_SpanUTF8Whitespace(benchmark::State& state) {
  SpanRuns<SpanWhitespace, SpanNotWhitespace>(state);
}
BENCHMARK(BM_SpanUTF8Whitespace);

void BM_IsPunctuation(benchmark::State& state) {
  std::vector<int> code_points;
  for (int c = 0; c < 0x3100; c += 7) code_points.push_back(c);
  is_punctuation(0);  // builds the set outside the timing
  for (auto _ : state) {
    int hits = 0;
    for (int c : code_points) hits += is_punctuation(c) ? 1 : 0;
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * code_points.size());
}
BENCHMARK(BM_IsPunctuation);

}  // namespace
