// Throughput of the CRC engines the system uses: CRC-32C on the processor path and the default
// table engines of degrees 16, 32 and 64, in bytes per second.

#include <string>

#include "benchmark/benchmark.h"
#include "util/hash/crc.h"
#include "util/hash/crc32c.h"

namespace {

// Times Empty plus one Extend over a buffer of state.range(0) 'x' bytes; DoNotOptimize keeps the
// result live.
void RunExtend(benchmark::State& state, const CRC& crc) {
  const std::string bytes(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    uint64_t lo, hi;
    crc.Empty(&lo, &hi);
    crc.Extend(&lo, &hi, bytes.data(), static_cast<int64_t>(bytes.size()));
    benchmark::DoNotOptimize(lo);
  }
  // Bytes per second come from the iteration count times the buffer length.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Crc32c(benchmark::State& state) { RunExtend(state, *CRC::Standard(CRC::CRC32C, 0)); }
// 64 bytes never fill a 3072-byte block on the instruction path; 4096 and 1 << 20 do.
BENCHMARK(BM_Crc32c)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_Crc32cPortable(benchmark::State& state) {
  const std::string bytes(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    // Calls the byte-table loop directly, skipping the processor check, over the same 4096 bytes.
    benchmark::DoNotOptimize(crc_internal::Crc32cExtendPortable(
        0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32cPortable)->Arg(4096);

void BM_DefaultCrc(benchmark::State& state) {
  // range(1) is the degree: 128 runs the one-stream engine, and the other degrees run four-stream
  // engines.
  RunExtend(state, *CRC::Default(static_cast<int>(state.range(1)), 0));
}
BENCHMARK(BM_DefaultCrc)->Args({4096, 16})->Args({4096, 32})->Args({4096, 64})->Args({4096, 128});

void BM_ExtendByZeroes(benchmark::State& state) {
  const CRC& crc = *CRC::Default(64, 0);
  for (auto _ : state) {
    uint64_t lo, hi;
    crc.Empty(&lo, &hi);
    // No byte rate is set because no bytes are read. 1 << 30 gives 1 << 22 blocks of 256, a single
    // nonzero hexadecimal digit.
    crc.ExtendByZeroes(&lo, &hi, state.range(0));
    benchmark::DoNotOptimize(lo);
  }
}
BENCHMARK(BM_ExtendByZeroes)->Arg(1000)->Arg(1 << 30);

}  // namespace
