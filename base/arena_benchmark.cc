// The arena's common allocation: small pieces bumped off the current block.
#include <cstddef>

#include "base/arena.h"
#include "benchmark/benchmark.h"

namespace {

void BM_UnsafeArenaSmallGetMemory(benchmark::State& state) {
  const size_t piece = static_cast<size_t>(state.range(0));
  UnsafeArena arena(1 << 20);
  // Resetting after about one block's worth of pieces keeps the timed calls in the first block,
  // and the reset itself is not timed.
  const size_t pieces_per_reset = (size_t{1} << 20) / piece;
  size_t handed_out = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(arena.GetMemory(piece, 1));
    if (++handed_out == pieces_per_reset) {
      state.PauseTiming();
      arena.Reset();
      handed_out = 0;
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_UnsafeArenaSmallGetMemory)->Arg(8)->Arg(32);

void BM_UnsafeArenaAlignedGetMemory(benchmark::State& state) {
  UnsafeArena arena(1 << 20);
  size_t handed_out = 0;
  for (auto _ : state) {
    // With alignment 8 this skips the inline path and always goes through GetMemoryFallback.
    // Resetting every 32768 calls (1 MiB / 32) keeps 786432 bytes in use, which stays inside the
    // first block.
    benchmark::DoNotOptimize(arena.GetMemory(24, 8));
    if (++handed_out == (size_t{1} << 20) / 32) {
      state.PauseTiming();
      arena.Reset();
      handed_out = 0;
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_UnsafeArenaAlignedGetMemory);

void BM_SafeArenaSmallAlloc(benchmark::State& state) {
  SafeArena arena(1 << 20);
  size_t handed_out = 0;
  for (auto _ : state) {
    // This is the same fast path as the first benchmark, with a mutex lock and unlock added to
    // every call.
    benchmark::DoNotOptimize(arena.Alloc(16));
    if (++handed_out == (size_t{1} << 20) / 16) {
      state.PauseTiming();
      arena.Reset();
      handed_out = 0;
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_SafeArenaSmallAlloc);

}  // namespace
