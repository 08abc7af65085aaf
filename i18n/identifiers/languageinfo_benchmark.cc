// Cost of the cached answers on the translation road: likely subtags of a code text already seen,
// and the enumeration value of a code already matched once.
#include "benchmark/benchmark.h"
#include "i18n/identifiers/langenclanguagecodeconverter.h"
#include "i18n/identifiers/languagecodeconverter.h"
#include "i18n/identifiers/languageinfo.h"

namespace i18n_identifiers {
namespace {

void BM_AddLikelySubtagsCached(benchmark::State& state) {
  const LanguageInfo* info = LanguageInfo::GetSingleton();
  const LanguageCode code = LanguageCodeConverter::GetSingleton().FromOther("zh-TW");
  info->AddLikelySubtags(code);
  for (auto _ : state) benchmark::DoNotOptimize(info->AddLikelySubtags(code));
}
BENCHMARK(BM_AddLikelySubtagsCached)->ThreadRange(1, 4);

void BM_ToOtherBestMatchCached(benchmark::State& state) {
  const auto* converter = LanguageEnumLanguageCodeConverter::GetSingleton();
  const LanguageCode code = LanguageCodeConverter::GetSingleton().FromOther("zh-TW");
  converter->ToOtherBestMatch(code);
  for (auto _ : state) benchmark::DoNotOptimize(converter->ToOtherBestMatch(code));
}
BENCHMARK(BM_ToOtherBestMatchCached)->ThreadRange(1, 4);

}  // namespace
}  // namespace i18n_identifiers
