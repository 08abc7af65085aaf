// Values per second read from shrunk arrays: `Get` in sequence and `SharedGet` at random, for the
// simple layout (fixed width) and the profiled layout (four widths and lexicons).
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "benchmark/benchmark.h"
#include "util/coding/shrunk_array.h"

namespace {

constexpr size_t kElements = 1 << 20;

// Arc-label-like values: a few frequent ones, many small and some wide.
std::vector<uint64_t> SkewedValues() {
  std::mt19937_64 random(42);
  std::vector<uint64_t> values(kElements);
  for (uint64_t& v : values) {
    const uint64_t pick = random() % 10;
    v = pick < 4 ? 1000 + pick : pick < 9 ? random() % 256 : random() % (uint64_t{1} << 30);
  }
  return values;
}

struct Array {
  uint64_t header[2];
  std::vector<uint64_t> words;
  std::unique_ptr<ShrunkArray::Reader> reader;
};

Array Build(int complexity) {
  static const std::vector<uint64_t>* const values = new std::vector<uint64_t>(SkewedValues());
  Array array;
  ShrunkArray::Write(values->data(), values->size(), complexity, array.header, &array.words);
  array.reader = ShrunkArray::Reader::New();
  array.reader->Bind(array.words.data(), array.header);
  return array;
}

// Complexity 1 gives the simple layout, complexity 3 the profiled layout for these values.
void BM_GetInSequence(benchmark::State& state) {
  Array array = Build(static_cast<int>(state.range(0)));
  uint64_t sum = 0;
  size_t i = 0;
  for (auto _ : state) {
    sum += array.reader->Get(i);
    if (++i == kElements) i = 0;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel((array.header[1] >> 63) != 0 ? "profiled" : "simple");
}
BENCHMARK(BM_GetInSequence)->Arg(1)->Arg(3);

void BM_SharedGetAtRandom(benchmark::State& state) {
  Array array = Build(static_cast<int>(state.range(0)));
  std::mt19937_64 random(7);
  std::vector<uint32_t> indexes(1 << 16);
  for (uint32_t& index : indexes) index = random() % kElements;
  uint64_t sum = 0;
  size_t i = 0;
  for (auto _ : state) {
    sum += array.reader->SharedGet(indexes[i]);
    i = (i + 1) & (indexes.size() - 1);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel((array.header[1] >> 63) != 0 ? "profiled" : "simple");
}
BENCHMARK(BM_SharedGetAtRandom)->Arg(1)->Arg(3);

}  // namespace
