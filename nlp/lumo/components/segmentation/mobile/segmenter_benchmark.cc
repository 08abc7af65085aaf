// Characters per second of the compiled-in word segmenter on Chinese and Thai text, beside ICU's
// word break iterator on the same text (the BM_Icu* lines) as a reference for the ratio.
#include <memory>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "nlp/lumo/components/segmentation/mobile/segmenter_for_translate.h"
#include "nlp/lumo/components/segmentation/mobile/segmenter_utils.h"
#include "unicode/brkiter.h"
#include "unicode/locid.h"
#include "unicode/utext.h"

namespace nlp_lumo {
namespace mobile {
namespace {

// Sample sentences that are repeated state.range(0) times to build the timed text.
constexpr char kChinese[] = "我在北京大学学习。今天天气很好，我们去中国朋友家。";
constexpr char kThai[] = "ฉันรักภาษาไทย สวัสดีขอบคุณประเทศไทย ";

// Concatenates `times` copies of the sentence.
std::string Repeat(const std::string& sentence, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += sentence;
  return text;
}

// Counts UTF-8 characters instead of bytes, so the reported rate is characters per second for both
// scripts.
int64_t CountCharacters(const std::string& text) {
  std::vector<absl::string_view> chars;
  SegmenterUtils::GetUTF8Chars(text, &chars);
  return static_cast<int64_t>(chars.size());
}

void TokenizeText(benchmark::State& state, const std::string& sentence) {
  // Built once and shared by every benchmark and argument, so model loading stays out of the
  // timings.
  static const SegmenterForTranslate* const segmenter = new SegmenterForTranslate;
  // Repeating the text outside the loop keeps string building out of the timed work.
  const std::string text = Repeat(sentence, static_cast<int>(state.range(0)));
  std::vector<Token*> tokens;
  for (auto _ : state) {
    segmenter->Tokenize(text, &tokens);
    benchmark::DoNotOptimize(tokens.data());
  }
  for (Token* token : tokens) delete token;
  // The item count is the iteration count times the character count, which reports characters per
  // second.
  state.SetItemsProcessed(state.iterations() * CountCharacters(text));
  state.SetLabel("items = characters");
}

// ICU's dictionary word breaks over the same UTF-8 bytes, every boundary visited.
void IcuWordBreaks(benchmark::State& state, const std::string& sentence, const char* locale) {
  const std::string text = Repeat(sentence, static_cast<int>(state.range(0)));
  // ICU calls do nothing once status holds a failure, so one check after both creations covers
  // either failing.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> breaks(
      icu::BreakIterator::createWordInstance(icu::Locale(locale), status));
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) {
    state.SkipWithError("ICU word break iterator unavailable");
    return;
  }
  for (auto _ : state) {
    // Resetting the text each iteration starts the iterator again from the beginning.
    breaks->setText(utext, status);
    int32_t count = 0;
    // Every boundary is visited, including the first one at offset 0, and the count is kept live
    // so the walk is not optimized away.
    for (int32_t b = breaks->first(); b != icu::BreakIterator::DONE; b = breaks->next()) ++count;
    benchmark::DoNotOptimize(count);
  }
  utext_close(utext);
  state.SetItemsProcessed(state.iterations() * CountCharacters(text));
  state.SetLabel("items = characters");
}

void BM_TokenizeChinese(benchmark::State& state) { TokenizeText(state, kChinese); }
void BM_TokenizeThai(benchmark::State& state) { TokenizeText(state, kThai); }
void BM_IcuWordBreakChinese(benchmark::State& state) { IcuWordBreaks(state, kChinese, "zh"); }
void BM_IcuWordBreakThai(benchmark::State& state) { IcuWordBreaks(state, kThai, "th"); }

// The argument is the repeat count, so each text is timed at 1 and at 16 copies of its sentence.
BENCHMARK(BM_TokenizeChinese)->Arg(1)->Arg(16);
BENCHMARK(BM_IcuWordBreakChinese)->Arg(1)->Arg(16);
BENCHMARK(BM_TokenizeThai)->Arg(1)->Arg(16);
BENCHMARK(BM_IcuWordBreakThai)->Arg(1)->Arg(16);

}  // namespace
}  // namespace mobile
}  // namespace nlp_lumo
