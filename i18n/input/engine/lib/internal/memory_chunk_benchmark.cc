// Cost of the window lookups that trie and dictionary reads repeat into one caller-owned handle.
#include <cstring>

#include "benchmark/benchmark.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input {
namespace engine {
namespace {

MemoryChunk Source() {
  MemoryChunk chunk;
  chunk.Resize(4096);
  std::memset(chunk.GetBasePointer(), 'v', 4096);
  return chunk;
}

// The three-argument form reuses the target's buffer object: no allocation after the first.
void BM_GetSubChunkIntoReusedHandle(benchmark::State& state) {
  const MemoryChunk source = Source();
  MemoryChunk out;
  size_t offset = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(source.GetSubChunk(offset, 8, &out));
    offset = (offset + 8) & 4095;
  }
}
BENCHMARK(BM_GetSubChunkIntoReusedHandle);

// For comparison: a new window (one allocation) per lookup.
void BM_GetSubChunkNewHandle(benchmark::State& state) {
  const MemoryChunk source = Source();
  size_t offset = 0;
  for (auto _ : state) {
    MemoryChunk window = source.GetSubChunk(offset, 8);
    benchmark::DoNotOptimize(window.GetConstBasePointer());
    offset = (offset + 8) & 4095;
  }
}
BENCHMARK(BM_GetSubChunkNewHandle);

}  // namespace
}  // namespace engine
}  // namespace i18n_input
