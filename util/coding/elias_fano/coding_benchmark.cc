// Speed of queries on an Elias-Fano string of 10^6 values: `Get` and `LowerBound`, with the index
// over ones only (a lower bound scans for zeros from the start of the high stream) and with both
// indexes.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "absl/types/span.h"
#include "benchmark/benchmark.h"
#include "util/coding/elias_fano/coding.h"

namespace elias_fano {
namespace {

constexpr int kValues = 1'000'000;

struct Fixture {
  std::vector<uint64_t> values;
  std::string bytes;
};

// Values with gaps like those of arc offsets: mostly small, sometimes long.
const Fixture& MakeFixture(Options::Index index) {
  static Fixture* fixtures[4] = {};
  Fixture*& fixture = fixtures[index];
  if (fixture != nullptr) return *fixture;
  fixture = new Fixture;
  std::mt19937_64 rng(42);
  uint64_t v = 0;
  for (int k = 0; k < kValues; ++k) {
    v += rng() % 8 == 0 ? rng() % 200 : rng() % 4;
    fixture->values.push_back(v);
  }
  Encoder2 encoder(index, Options::VERSION3);
  encoder.Append(fixture->values);
  const absl::Span<const char> bytes = encoder.Finalize();
  fixture->bytes.assign(bytes.data(), bytes.size());
  return *fixture;
}

void BM_Get(benchmark::State& state) {
  const Fixture& fixture = MakeFixture(static_cast<Options::Index>(state.range(0)));
  const Decoder decoder = Decoder::Make(absl::MakeConstSpan(fixture.bytes)).value();
  uint32_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(decoder.Get(Index(k)));
    k = (k + 7919) % kValues;
  }
  state.SetLabel(state.range(0) == Options::ALL ? "fast_lower_bound" : "ones index only");
}
BENCHMARK(BM_Get)->Arg(Options::ONES)->Arg(Options::ALL);

void BM_LowerBound(benchmark::State& state) {
  const Fixture& fixture = MakeFixture(static_cast<Options::Index>(state.range(0)));
  const Decoder decoder = Decoder::Make(absl::MakeConstSpan(fixture.bytes)).value();
  const uint64_t max_value = fixture.values.back();
  uint64_t key = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(decoder.LowerBound(key));
    key = (key + 104729) % (max_value + 1);
  }
  state.SetLabel(state.range(0) == Options::ALL ? "fast_lower_bound" : "ones index only");
}
BENCHMARK(BM_LowerBound)->Arg(Options::ONES)->Arg(Options::ALL);

}  // namespace
}  // namespace elias_fano
