// Speed of ICU romanisation: characters per second of whole texts and of single words through
// the library's compound IDs, and the compile time of the two largest rule files.
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_split.h"
#include "benchmark/benchmark.h"
#include "file/base/helpers.h"
#include "file/base/options.h"
#include "i18n/translit/icu_transliteration.h"
#include "nlp/plenk/translit/api/portable_init_vorpex.h"
#include "unicode/translit.h"

namespace i18n_translit {
namespace {

struct Sample {
  const char* id;
  const char* text;
};

// The benchmarks' range argument indexes this array, so DenseRange(0, 2) runs each of the three
// samples.
const Sample kSamples[] = {
    {"Russian-Latin_BGNprumofix; Any-Latin",
     "Съешь же ещё этих мягких французских булок, да выпей чаю. Привет, мир! "},
    {"PreprocessHindi; Any-Latin; PostprocessHindi",
     "नमस्ते दुनिया, यह एक छोटा सा वाक्य है जिसमें कई शब्द हैं। "},
    {"PolyphoneHan-Latin; Any-Latin", "我们去银行取钱，然后一起去成都吃火锅。中国的首都是北京。"},
};

// Calls PortableInitVorpex and then Init, which registers the rule files, before creating the
// instance, because every sample ID names a library rule file.
std::unique_ptr<ICUTransliteration> Prepared(int sample) {
  nlp_plenk::utils::PortableInitVorpex();
  ICUTransliteration::Init();
  return CreateICUInstance(kSamples[sample].id);
}

// Counts code points in UTF-8 by skipping continuation bytes, those of the form 10xxxxxx. Example:
// "Привет" is 12 bytes, of which 6 are counted.
int64_t CharacterCount(const std::string& text) {
  int64_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

void BM_WholeText(benchmark::State& state) {
  std::unique_ptr<ICUTransliteration> t = Prepared(state.range(0));
  std::string text;
  // Twenty copies of the sample give each iteration a longer text than a single sentence.
  for (int i = 0; i < 20; ++i) text += kSamples[state.range(0)].text;
  for (auto _ : state) benchmark::DoNotOptimize(t->Transliterate(text));
  state.SetItemsProcessed(state.iterations() * CharacterCount(text));
  state.SetLabel(kSamples[state.range(0)].id);
}
BENCHMARK(BM_WholeText)->DenseRange(0, 2);

void BM_PerWord(benchmark::State& state) {
  std::unique_ptr<ICUTransliteration> t = Prepared(state.range(0));
  const std::string text = kSamples[state.range(0)].text;
  // Splits on single spaces. The Russian and Hindi samples end in a space, so their last word is
  // empty. The Han sample has no space and stays one word.
  const std::vector<std::string> words = absl::StrSplit(text, ' ');
  for (auto _ : state) {
    for (const std::string& word : words) benchmark::DoNotOptimize(t->Transliterate(word));
  }
  // Counts the whole text's code points, spaces included, so the per-word rate compares directly
  // with BM_WholeText.
  state.SetItemsProcessed(state.iterations() * CharacterCount(text));
  state.SetLabel(kSamples[state.range(0)].id);
}
BENCHMARK(BM_PerWord)->DenseRange(0, 2);

void BM_CompileRuleFile(benchmark::State& state) {
  nlp_plenk::utils::PortableInitVorpex();
  // Range 0 is Han-JyutpingBase and range 1 is PolyphoneHan-Latin.
  const char* name = state.range(0) == 0 ? "Han-JyutpingBase" : "PolyphoneHan-Latin";
  std::string rules;
  if (!file::GetContents(std::string("/memfile/vorpexdata/i18n/translit/") + name + ".txt",
                         &rules, file::Defaults())
           .ok()) {
    // A missing file marks the run as an error instead of timing nothing.
    state.SkipWithError("rule file missing");
    return;
  }
  for (auto _ : state) {
    absl::Status status;
    // Each iteration runs CheckRuleText and ICU's compiler afresh and then destroys the object.
    // DoNotOptimize on the status keeps the work from being dropped.
    ICUTransliteration compiled(rules, &status);
    benchmark::DoNotOptimize(status);
  }
  state.SetLabel(name);
}
BENCHMARK(BM_CompileRuleFile)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace i18n_translit
