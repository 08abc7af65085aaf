// Characters per second of the compiled-in word segmenter on Chinese and Thai text.
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "nlp/lumo/components/segmentation/mobile/segmenter_for_translate.h"
#include "nlp/lumo/components/segmentation/mobile/segmenter_utils.h"

namespace nlp_lumo {
namespace mobile {
namespace {

void TokenizeText(benchmark::State& state, const std::string& sentence) {
  static const SegmenterForTranslate* const segmenter = new SegmenterForTranslate;
  std::string text;
  for (int i = 0; i < state.range(0); ++i) text += sentence;
  std::vector<absl::string_view> chars;
  SegmenterUtils::GetUTF8Chars(text, &chars);
  std::vector<Token*> tokens;
  for (auto _ : state) {
    segmenter->Tokenize(text, &tokens);
    benchmark::DoNotOptimize(tokens.data());
  }
  for (Token* token : tokens) delete token;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(chars.size()));
  state.SetLabel("items = characters");
}

void BM_TokenizeChinese(benchmark::State& state) {
  TokenizeText(state, "我在北京大学学习。今天天气很好，我们去中国朋友家。");
}

void BM_TokenizeThai(benchmark::State& state) {
  TokenizeText(state, "ฉันรักภาษาไทย สวัสดีขอบคุณประเทศไทย ");
}

BENCHMARK(BM_TokenizeChinese)->Arg(1)->Arg(16);
BENCHMARK(BM_TokenizeThai)->Arg(1)->Arg(16);

}  // namespace
}  // namespace mobile
}  // namespace nlp_lumo
