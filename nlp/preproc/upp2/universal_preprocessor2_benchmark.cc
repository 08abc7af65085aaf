// Tokenising one sentence with the offline todo of the dictionary road.
#include <cstdint>
#include <cstring>
#include <vector>

#include "benchmark/benchmark.h"
#include "nlp/preproc/upp2/universal_preprocessor2.h"

namespace nlp {
namespace universal_preprocessor {
namespace {

constexpr char kOfflineTodo[] =
    "left:finalpunct:emoticons:right:punctseq:symboldquot:symbolbrack:units:num:symbolsep:"
    "symbolmisc:symbolcons:contractions_light:dates:lumo_segment:";

void Run(benchmark::State& state, i18n::languages::Language language, const char* text) {
  const UniversalPreprocessor2* upp = UniversalPreprocessor2::GetSingleton();
  std::vector<Token> tokens;
  for (auto _ : state) {
    upp->Tokenize(language, kOfflineTodo, text, &tokens);
    benchmark::DoNotOptimize(tokens.data());
  }
  state.SetItemsProcessed(state.iterations());
  // Bytes are counted as UTF-8 bytes, so each character of the Chinese sentence counts three.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::strlen(text)));
}

void BM_TokenizeEnglish(benchmark::State& state) {
  Run(state, i18n::languages::ENGLISH,
      "Mr. Smith didn't pay $3.50 for the \"new\" book (published 12/05/2020), did he?");
}
BENCHMARK(BM_TokenizeEnglish);

void BM_TokenizeChinese(benchmark::State& state) {
  Run(state, i18n::languages::CHINESE, "我们明天上午十点在东京大学见面，好吗？价格是３５元。");
}
BENCHMARK(BM_TokenizeChinese);

}  // namespace
}  // namespace universal_preprocessor
}  // namespace nlp
