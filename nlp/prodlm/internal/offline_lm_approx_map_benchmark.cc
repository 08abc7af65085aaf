// ns per float LookupWithBackoff on a generated model of one million n-grams (orders 1 to 5,
// one-hash Bloomier tables): windows whose 5-gram is stored, windows that back off to a shorter
// suffix, and windows whose newest word is unknown.
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "absl/log/check.h"
#include "benchmark/benchmark.h"
#include "nlp/prodlm/internal/offline_lm_approx_map.h"
#include "testing/approx_map/approx_map_writer.h"

namespace {

constexpr size_t kNGrams = 1000000;
constexpr uint32_t kVocabulary = 50000;
constexpr int kWindows = 4096;

struct Fixture {
  std::unique_ptr<testing_approx_map::AlignedImage> image;
  std::unique_ptr<OfflineLMApproxMap> lm;
  std::vector<std::vector<uint32_t>> hits, backoffs, misses;
};

const Fixture& GetFixture() {
  static const Fixture* fixture = [] {
    auto* f = new Fixture;
    std::mt19937 random(5);
    std::set<std::vector<uint32_t>> stored;
    std::vector<std::vector<uint32_t>> five_grams;
    // Every suffix of a stored n-gram is stored, as an affix map requires.
    while (stored.size() < kNGrams) {
      std::vector<uint32_t> window(5);
      for (uint32_t& id : window) id = random() % kVocabulary;
      for (int n = 1; n <= 5; ++n) stored.insert({window.end() - n, window.end()});
      five_grams.push_back(window);
    }
    testing_approx_map::NGramModelSpec spec;
    spec.max_order = 5;
    for (const auto& ngram : stored) spec.ngrams.push_back({ngram, random() % 256});
    f->image = std::make_unique<testing_approx_map::AlignedImage>(
        testing_approx_map::NGramModelImage(spec));
    bool ok = false;
    uint64_t bytes_read = 0;
    f->lm = std::make_unique<OfflineLMApproxMap>(const_cast<char*>(f->image->data()),
                                                 f->image->size(), 8, &ok, &bytes_read);
    CHECK(ok);
    for (int i = 0; i < kWindows; ++i) {
      std::vector<uint32_t> hit = five_grams[random() % five_grams.size()];
      std::vector<uint32_t> backoff = hit;
      backoff[0] = kVocabulary + 1;  // unknown oldest word: backs off to order 4
      std::vector<uint32_t> miss = hit;
      miss[4] = kVocabulary + 2;
      f->hits.push_back(hit);
      f->backoffs.push_back(backoff);
      f->misses.push_back(miss);
    }
    return f;
  }();
  return *fixture;
}

void Run(benchmark::State& state, const std::vector<std::vector<uint32_t>>& windows) {
  const OfflineLMApproxMap& lm = *GetFixture().lm;
  size_t i = 0;
  for (auto _ : state) {
    int order = 0;
    float value = 0;
    benchmark::DoNotOptimize(lm.LookupWithBackoff(windows[i].data(), 5, &order, &value));
    benchmark::DoNotOptimize(value);
    i = (i + 1) % windows.size();
  }
}

void BM_LookupWithBackoffHit(benchmark::State& state) { Run(state, GetFixture().hits); }
void BM_LookupWithBackoffBackoff(benchmark::State& state) { Run(state, GetFixture().backoffs); }
void BM_LookupWithBackoffMiss(benchmark::State& state) { Run(state, GetFixture().misses); }

BENCHMARK(BM_LookupWithBackoffHit);
BENCHMARK(BM_LookupWithBackoffBackoff);
BENCHMARK(BM_LookupWithBackoffMiss);

}  // namespace
