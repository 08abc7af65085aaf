// Speed of `Translator::Translate` on one thread over the toy Spanish-to-English package: real
// SentencePiece tokenizers, the pre/post-processor with its sub-sentence splitter and the period
// trick, and the toy hybrid model. Reports sentences and source words per second.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "absl/log/check.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "benchmark/benchmark.h"
#include "testing/translating/toy_translator_package.h"
#include "translating/offline/translator/api/translator.h"

namespace {

using ::translating::offline::translator::Translator;

// A translator over a toy package written once into a directory of this process.
class ToyTranslator {
 public:
  ToyTranslator() : directory_(absl::StrCat("/tmp/toy_translator_benchmark_", getpid())) {
    absl::StatusOr<translating_testing::ToyTranslatorPackage> package =
        translating_testing::WriteToyTranslatorPackage(directory_);
    CHECK_OK(package.status());
    absl::StatusOr<std::unique_ptr<Translator>> translator = Translator::Create(
        package->model_spec, package->processor_spec,
        Translator::FileHandleMap(package->files.begin(), package->files.end()), "", 1);
    CHECK_OK(translator.status());
    translator_ = *std::move(translator);
  }
  ~ToyTranslator() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

  const Translator& translator() const { return *translator_; }

 private:
  const std::string directory_;
  std::unique_ptr<Translator> translator_;
};

const ToyTranslator& Toy() {
  static const ToyTranslator* const toy = new ToyTranslator;
  return *toy;
}

// `state.range(0)` texts of one sentence each per call.
void BM_TranslateToySentences(benchmark::State& state) {
  const Translator& translator = Toy().translator();
  const std::vector<std::string> sentences = {"el perro ve el gato", "el gato ve el perro",
                                              "el perro ve el ñu", "el gato"};
  std::vector<absl::string_view> texts;
  int64_t words = 0;
  for (int i = 0; i < state.range(0); ++i) {
    texts.push_back(sentences[i % sentences.size()]);
    words += static_cast<int64_t>(
        std::vector<absl::string_view>(absl::StrSplit(texts.back(), ' ')).size());
  }
  for (auto _ : state) {
    auto results = translator.Translate("es", "en", texts);
    CHECK_OK(results.status());
    benchmark::DoNotOptimize(results);
  }
  state.counters["sentences"] = benchmark::Counter(
      static_cast<double>(state.iterations() * texts.size()), benchmark::Counter::kIsRate);
  state.counters["tokens"] = benchmark::Counter(static_cast<double>(state.iterations() * words),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TranslateToySentences)->Arg(1)->Arg(4)->Arg(16);

}  // namespace
