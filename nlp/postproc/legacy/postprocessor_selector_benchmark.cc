// Sentences per second through PostProcessString, the call every translated sentence makes:
// setting the text model from the translation, the component lookup, the language passes and
// the token-count check. The selector is built before timing starts.
#include <string>

#include "benchmark/benchmark.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/postproc/legacy/postprocessor_selector.h"
#include "nlp/preproc/internal/preproc_text.h"

namespace {

using nlp::legacy_postproc::PostProcessorSelector;

void PostProcessSentences(benchmark::State& state, i18n::languages::Language language,
                          const std::string& target, const std::string& source) {
  const PostProcessorSelector* selector = PostProcessorSelector::GetSingletonPostProcessorSelector();
  for (auto _ : state) {
    PreProcText text;
    const absl::Status status =
        selector->PostProcessString(language, target, source, false, false, &text);
    if (!status.ok()) state.SkipWithError(std::string(status.message()).c_str());
    benchmark::DoNotOptimize(text.GetRawString(" ", "\n"));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_PostProcessStringEnglish(benchmark::State& state) {
  PostProcessSentences(state, i18n::languages::ENGLISH,
                       "the committee said on tuesday that it does n't expect the \" new \" "
                       "rules , which take effect in may , to change much .",
                       "Le comité a déclaré mardi qu'il ne s'attend pas à ce que les règles "
                       "changent grand-chose.");
}
BENCHMARK(BM_PostProcessStringEnglish);

void BM_PostProcessStringChinese(benchmark::State& state) {
  PostProcessSentences(state, i18n::languages::CHINESE,
                       "委员会 周二 表示 , 预计 将于 5 月 生效 的 \" 新 \" 规则 不会 带来 "
                       "太大 变化 .",
                       "The committee said on Tuesday that it does not expect the new rules to "
                       "change much.");
}
BENCHMARK(BM_PostProcessStringChinese);

}  // namespace
