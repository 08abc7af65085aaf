// Throughput of the SentencePiece component (tokenize mode) and of the sub-sentence splitter
// measuring with the same model, in input words per second.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "benchmark/benchmark.h"
#include "nlp/components/component_spec.h"
#include "nlp/components/component_utilities.h"
#include "nlp/preproc/internal/preproc_sentence_piece_model.h"
#include "nlp/preproc/internal/preproc_sub_sentence_splitter.h"
#include "nlp/sentencepiece/test_models.h"
#include "strings/base32.h"

namespace nlp {
namespace {

// Nine words per copy; this is why the words/s counters multiply by 9.
constexpr char kSentence[] = "the quick brown fox jumps over the lazy dog ";

std::string SerializedModelOption(absl::string_view key) {
  // Every lowercase letter is a piece, so the model can segment any word of kSentence.
  std::vector<std::pair<std::string, float>> pieces = {
      {"\u2581the", -2}, {"\u2581qu", -3}, {"ick", -3}, {"\u2581", -4}, {"ow", -3}, {"er", -3}};
  for (char c = 'a'; c <= 'z'; ++c) pieces.emplace_back(std::string(1, c), -5);
  std::string base32;
  NUVIOx_strings::Base32Escape(testing_spm::UnigramModel(pieces), &base32);
  // The option value is the binary-data prefix, the length of the base32 text, ":", and the base32
  // text itself.
  return absl::StrCat(key, "=", ComponentUtilities::kBinDataPrefix, base32.size(), ":", base32);
}

std::string Text(int sentences) {
  std::string text;
  for (int i = 0; i < sentences; ++i) text += kSentence;
  return text;
}

void BM_SentencePieceTokenize(benchmark::State& state) {
  if (testing_spm::SkipSentencePieceTests()) {
    state.SkipWithError("SentencePiece is not available");
    return;
  }
  PreprocSentencePieceModel component;
  if (!component.Initialize(absl::StrCat("mode=tokenize:", SerializedModelOption("serialized_model")))
           .ok()) {
    state.SkipWithError("model did not load");
    return;
  }
  const std::string text = Text(static_cast<int>(state.range(0)));
  ExtendedPreprocOptions options;
  options.inference_mode = true;
  // A new Segment is built in every iteration, so tokens do not pile up across iterations; this
  // setup is timed too.
  for (auto _ : state) {
    Segment segment;
    TokenizableSegment view(&segment);
    view.SetText(text);
    benchmark::DoNotOptimize(component.Tokenize(options, {&view}));
  }
  // Words per iteration are 9 times the argument, e.g. Arg(16) counts 144 words per iteration.
  state.counters["words/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 9 * state.range(0),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SentencePieceTokenize)->Arg(1)->Arg(16);

void BM_SubSentenceSplitter(benchmark::State& state) {
  if (testing_spm::SkipSentencePieceTests()) {
    state.SkipWithError("SentencePiece is not available");
    return;
  }
  PreprocSubSentenceSplitter splitter;
  const std::string options_text =
      absl::StrCat("max_length=32:", SerializedModelOption("serialized_spm_model"));
  // The worker spec repeats the same options after the component name and short name, and is set
  // before Initialize.
  splitter.SetSpec(std::make_unique<ComponentWorkerSpec>(
      absl::StrCat("PreprocSubSentenceSplitter/subsplit_en_de:", options_text)));
  if (!splitter.Initialize(options_text).ok()) {
    state.SkipWithError("splitter did not initialise");
    return;
  }
  const std::string text = Text(static_cast<int>(state.range(0)));
  ExtendedPreprocOptions options;
  options.inference_mode = true;
  for (auto _ : state) {
    SplittableSegment segment(text);
    // A new segment per iteration, because Split changes the segment it is given.
    benchmark::DoNotOptimize(splitter.Split(options, &segment));
  }
  state.counters["words/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 9 * state.range(0),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SubSentenceSplitter)->Arg(1)->Arg(16);

}  // namespace
}  // namespace nlp
