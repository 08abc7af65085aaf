// Cost of the backward best-path bound when a score is asked for after every new edge, the
// worst case for the lazily rebuilt cache.
#include <cstdint>

#include "benchmark/benchmark.h"
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

void BM_GetBestScoreToEndAfterEachEdge(benchmark::State& state) {
  const int vertices = static_cast<int>(state.range(0));
  LatticeBestPathToEndRecorder recorder(8);
  for (auto _ : state) {
    recorder.ResetFrom(0);
    for (int end = 1; end <= vertices; ++end) {
      for (int back = 1; back <= 3 && back <= end; ++back) {
        recorder.AddEdge({static_cast<int16_t>(end - back), static_cast<int16_t>(end),
                          -0.5f * static_cast<float>(back)});
        benchmark::DoNotOptimize(recorder.GetBestScoreToEnd(0));
      }
    }
  }
}
BENCHMARK(BM_GetBestScoreToEndAfterEachEdge)->Arg(10)->Arg(30);

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
