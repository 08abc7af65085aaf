// Characters per second of the single-result reverse conversion of a 100-character sentence over
// the tiny test data set.
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "i18n/cjk/ja/i18n_kestrin/base/util.h"
#include "i18n/cjk/ja/i18n_kestrin/japanese_reverse_converter.h"
#include "testing/kestrin/data_set_writer.h"
#include "testing/kestrin/tokenizer_fixture.h"

namespace {

// The converter is built once, outside the timed loop, so only ReverseConvert is measured.
void BM_ReverseConvert(benchmark::State& state) {
  const kestrin_testing::AlignedImage image(kestrin_testing::TinyModelData());
  const i18n_kestrin::JapaneseReverseConverterImpl converter(image.data(), image.size());
  std::string text;
  // Repeats the phrase until there are at least 100 characters, so the text may exceed 100 by part
  // of a phrase.
  while (i18n_kestrin::Util::CharsLen(text.data(), text.size()) < 100) {
    text += "東京都の大学でテストを三百円2024本";
  }
  const size_t chars = i18n_kestrin::Util::CharsLen(text.data(), text.size());
  std::vector<std::string> results;
  for (auto _ : state) {
    // Cleared on each pass because ReverseConvert appends.
    results.clear();
    benchmark::DoNotOptimize(converter.ReverseConvert(text, &results));
  }
  // Counts characters as items, so the rate reads as characters per second.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * chars));
}
BENCHMARK(BM_ReverseConvert);

}  // namespace
