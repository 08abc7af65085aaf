// Speed of cutting text into characters on the main road: absl::StrSplit with
// FixedUTF8Length(1), and decoding to code points with EncodingUtils::DecodeUTF8, over mixed
// Latin, Cyrillic, Han, Hangul and emoji text. Reported in bytes per second.
#include <string>
#include <vector>

#include "absl/strings/str_split.h"
#include "benchmark/benchmark.h"
#include "i18n/utf8/encodingutils.h"
#include "i18n/utf8/strutil.h"

namespace {

std::string MixedText() {
  const std::string piece =
      "Grüße aus Köln, 東京 und Москва!\t한국어 text \xF0\x9F\x98\x80 (12 digits)\xE3\x80\x80" "end. ";
  std::string text;
  while (text.size() < (1 << 16)) text += piece;
  return text;
}

void BM_SplitIntoCharacters(benchmark::State& state) {
  const std::string text = MixedText();
  for (auto _ : state) {
    size_t pieces = 0;
    for (absl::string_view piece : absl::StrSplit(text, UTF8StringUtils::FixedUTF8Length(1))) {
      benchmark::DoNotOptimize(piece);
      ++pieces;
    }
    benchmark::DoNotOptimize(pieces);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}
BENCHMARK(BM_SplitIntoCharacters);

void BM_DecodeUTF8(benchmark::State& state) {
  const std::string text = MixedText();
  std::vector<int> code_points;
  for (auto _ : state) {
    EncodingUtils::DecodeUTF8(text, &code_points);
    benchmark::DoNotOptimize(code_points.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}
BENCHMARK(BM_DecodeUTF8);

}  // namespace
