// Nanoseconds per transition cost over a 2000 × 2000 matrix with 100 stored entries per row:
// through the cache when it hits and when it misses, and without it.
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "benchmark/benchmark.h"
#include "i18n/cjk/ja/i18n_kestrin/converter/connector.h"
#include "testing/kestrin/connection_matrix_writer.h"
#include "testing/kestrin/data_set_writer.h"

namespace i18n_kestrin {
namespace {

constexpr int kSize = 2000;

const kestrin_testing::AlignedImage& Matrix() {
  static const kestrin_testing::AlignedImage* const image = [] {
    kestrin_testing::ConnectionMatrix matrix;
    matrix.resolution = 64;
    std::mt19937 rng(3);
    for (int row = 0; row < kSize; ++row) {
      matrix.default_costs.push_back(static_cast<uint16_t>(rng() % 8000));
      std::map<uint16_t, uint16_t> entries;
      for (int i = 0; i < 100; ++i) entries[rng() % kSize] = rng() % 256;
      matrix.rows.push_back(std::move(entries));
    }
    return new kestrin_testing::AlignedImage(kestrin_testing::WriteConnectionMatrix(matrix));
  }();
  return *image;
}

std::vector<std::pair<uint16_t, uint16_t>> RandomPairs(int count) {
  std::mt19937 rng(7);
  std::vector<std::pair<uint16_t, uint16_t>> pairs;
  for (int i = 0; i < count; ++i) pairs.emplace_back(rng() % kSize, rng() % kSize);
  return pairs;
}

void BM_GetTransitionCostHit(benchmark::State& state) {
  const auto connector = Connector::Create(Matrix().data(), Matrix().size(), 1024);
  // 64 pairs in distinct slots: every lookup after the first round hits.
  std::vector<std::pair<uint16_t, uint16_t>> pairs;
  for (uint16_t i = 0; i < 64; ++i) pairs.emplace_back(i * 7, i);
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(connector->GetTransitionCost(pairs[next].first, pairs[next].second));
    next = (next + 1) % pairs.size();
  }
}
BENCHMARK(BM_GetTransitionCostHit);

void BM_GetTransitionCostMiss(benchmark::State& state) {
  const auto connector = Connector::Create(Matrix().data(), Matrix().size(), 1024);
  // 4096 random pairs in turn over 1024 slots: a pair's slot is almost always taken by another
  // pair before it comes round again (about 2% hits).
  const auto pairs = RandomPairs(4096);
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(connector->GetTransitionCost(pairs[next].first, pairs[next].second));
    next = (next + 1) % pairs.size();
  }
}
BENCHMARK(BM_GetTransitionCostMiss);

void BM_LookupCost(benchmark::State& state) {
  const auto connector = Connector::Create(Matrix().data(), Matrix().size(), 1024);
  const auto pairs = RandomPairs(4096);
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(connector->LookupCost(pairs[next].first, pairs[next].second));
    next = (next + 1) % pairs.size();
  }
}
BENCHMARK(BM_LookupCost);

}  // namespace
}  // namespace i18n_kestrin
