// Sentences per second of the first-generation batch decoder over a random model of width 256
// with vocabularies of 8,000 entries, for one and for eight sentences of 20 tokens, without a
// thread pool (as on the library's road).
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "absl/strings/str_cat.h"
#include "benchmark/benchmark.h"
#include "nlp/lexiscop/nmt_decoder/offline_batch_decoder_eigen.h"
#include "testing/nmt_decoder/graph_blob_writer.h"

namespace {

// Sets the length of every benchmark sentence.
constexpr int kTokensPerSentence = 20;

struct Fixture {
  // Model and decoder are built once, outside the timed loop.
  Fixture() : model(nmt_decoder_testing::RandomDecoderModel({256, 8000, 8000}, 1)) {
    absl::StatusOr<std::unique_ptr<varok_nmt::OfflineBatchDecoderEigen>> created =
        varok_nmt::OfflineBatchDecoderEigen::Create(model.BatchSpec());
    CHECK(created.ok()) << created.status();
    decoder = *std::move(created);
  }

  nmt_decoder_testing::DecoderModel model;
  std::unique_ptr<varok_nmt::OfflineBatchDecoderEigen> decoder;
};

// Built on first use and never destroyed, so every run of every argument shares one decoder.
Fixture& SharedFixture() {
  static Fixture* fixture = new Fixture;
  return *fixture;
}

std::vector<std::string> RandomSentences(int count) {
  // Seeded with the count, so each argument decodes the same sentences on every run.
  std::mt19937 random(count);
  std::uniform_int_distribution<int> word(3, 7999);
  std::vector<std::string> sentences;
  for (int i = 0; i < count; ++i) {
    std::string sentence;
    for (int t = 0; t < kTokensPerSentence; ++t) {
      absl::StrAppend(&sentence, t == 0 ? "" : " ", "w", word(random));
    }
    sentences.push_back(sentence);
  }
  return sentences;
}

void BM_Decode(benchmark::State& state) {
  Fixture& fixture = SharedFixture();
  const std::vector<std::string> sentences = RandomSentences(static_cast<int>(state.range(0)));
  std::vector<std::unique_ptr<translating::offline::DecodeOut>> outputs;
  for (auto _ : state) {
    // Decode clears `outputs` itself, so reusing the vector across iterations keeps no stale
    // results.
    fixture.decoder->Decode(sentences, nullptr, &outputs);
    benchmark::DoNotOptimize(outputs.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetLabel("items/s = sentences per second");
}
// Argument 1 takes Decode's single-input path and argument 8 takes the bucketed path.
BENCHMARK(BM_Decode)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
