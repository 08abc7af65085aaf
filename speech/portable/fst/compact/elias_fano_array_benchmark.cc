// Speed of `Get` and `LowerBound` on an array of 10^6 values, built with and without
// `fast_lower_bound`.
#include <cstdint>
#include <random>
#include <vector>

#include "benchmark/benchmark.h"
#include "speech/portable/fst/compact/elias_fano_array.h"

namespace speech {
namespace {

constexpr uint32_t kValues = 1'000'000;

// Values with gaps like those of arc offsets: mostly a few arcs per state, sometimes many.
const std::vector<uint64_t>& Values() {
  static const std::vector<uint64_t>* const values = [] {
    auto* made = new std::vector<uint64_t>;
    std::mt19937_64 rng(42);
    uint64_t v = 0;
    for (uint32_t k = 0; k < kValues; ++k) {
      v += rng() % 8 == 0 ? rng() % 200 : rng() % 4;
      made->push_back(v);
    }
    return made;
  }();
  return *values;
}

void BM_Get(benchmark::State& state) {
  const EliasFanoArray array(Values(), state.range(0) != 0);
  uint32_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(array.Get(i));
    i = (i + 7919) % kValues;
  }
  state.SetLabel(state.range(0) != 0 ? "fast_lower_bound" : "without fast_lower_bound");
}
BENCHMARK(BM_Get)->Arg(0)->Arg(1);

void BM_LowerBound(benchmark::State& state) {
  const EliasFanoArray array(Values(), state.range(0) != 0);
  const uint64_t max_value = Values().back();
  uint64_t key = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(array.LowerBound(key));
    key = (key + 104729) % (max_value + 1);
  }
  state.SetLabel(state.range(0) != 0 ? "fast_lower_bound" : "without fast_lower_bound");
}
BENCHMARK(BM_LowerBound)->Arg(0)->Arg(1);

}  // namespace
}  // namespace speech
