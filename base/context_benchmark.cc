// Cost of a per-thread variable access and of finding the current execution context.
#include "base/context.h"
#include "base/per_thread.h"
#include "benchmark/benchmark.h"

namespace {

struct Counter {
  long value = 0;
};
PER_THREAD_VARIABLE(Counter, benchmark_counter);

void BM_PerThreadVariableAccess(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(ThreadLocal_benchmark_counter::pointer());
  }
}
BENCHMARK(BM_PerThreadVariableAccess)->ThreadRange(1, 4);

void BM_CurrentContext(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(base::CurrentContext());
  }
}
BENCHMARK(BM_CurrentContext)->ThreadRange(1, 4);

}  // namespace
