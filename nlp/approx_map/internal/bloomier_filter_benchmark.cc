// ns per Query of a Bloomier filter (subtypes 1 and 3) and of the unary Bloom filter over one
// million keys, for stored and for absent keys.
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "benchmark/benchmark.h"
#include "nlp/approx_map/internal/approx_table.h"
#include "nlp/approx_map/public/mem_reader.h"
#include "testing/approx_map/approx_map_writer.h"

namespace nlp {
namespace {

// Each fixture holds this many stored keys and as many absent ones.
constexpr size_t kKeys = 1000000;

// Seed 42 gives every fixture the same keys; codes span 0..255, the max_code the Bloomier filters
// are built with.
std::vector<std::pair<uint64_t, uint64_t>> Pairs() {
  std::mt19937_64 random(42);
  std::vector<std::pair<uint64_t, uint64_t>> pairs(kKeys);
  for (auto& pair : pairs) pair = {random(), random() % 256};
  return pairs;
}

struct Fixture {
  std::unique_ptr<testing_approx_map::AlignedImage> image;
  std::unique_ptr<ApproxTable> table;
  std::vector<uint64_t> stored;
  std::vector<uint64_t> absent;
};

Fixture Make(int kind) {
  auto pairs = Pairs();
  // The unary filter stores counts up to its max_code of 3.
  if (kind == 0) {
    for (auto& pair : pairs) pair.second %= 4;
  }
  // Kind 0 builds the unary filter; any other kind is passed on as the Bloomier subtype, with
  // max_code 255 and 16-bit fingerprints.
  const testing_approx_map::TableSpec spec =
      kind == 0 ? testing_approx_map::BuildUnaryBloomFilter(pairs, 8, 1, 3, 16 * kKeys, 1)
                : testing_approx_map::BuildBloomierFilter(kind, pairs, 255, 16, 1);
  Fixture f;
  // The image stays in the fixture next to the table, which reads its cells from these bytes.
  f.image = std::make_unique<testing_approx_map::AlignedImage>(
      testing_approx_map::TableImage(spec, 8));
  approx_map::MemReader reader(f.image->data(), f.image->size());
  f.table.reset(ApproxTable::LoadApproxTable(&reader, 8));
  // Absent keys are drawn from a second seed, independent of the stored ones.
  std::mt19937_64 random(7);
  for (const auto& pair : pairs) {
    f.stored.push_back(pair.first);
    f.absent.push_back(random());
  }
  return f;
}

void BM_Query(benchmark::State& state) {
  // Built once, on the first run, and shared by all runs; slot 2 stays empty because no run asks
  // for subtype 2.
  static Fixture fixtures[4] = {Make(0), Make(1), {}, Make(3)};
  const Fixture& f = fixtures[state.range(0)];
  const std::vector<uint64_t>& keys = state.range(1) ? f.stored : f.absent;
  size_t i = 0;
  uint64_t code = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.table->Query(keys[i], &code));
    // Steps through the keys and wraps to 0 after the last, so successive iterations query
    // different keys.
    i = (i + 1 == keys.size()) ? 0 : i + 1;
  }
  state.SetLabel(std::string(state.range(0) == 0 ? "unary" : "bloomier subtype ") +
                 (state.range(0) == 0 ? "" : std::to_string(state.range(0))) +
                 (state.range(1) ? ", stored" : ", absent"));
}
// Three filters times two key sets gives six runs.
BENCHMARK(BM_Query)->ArgsProduct({{1, 3, 0}, {1, 0}});

}  // namespace
}  // namespace nlp
