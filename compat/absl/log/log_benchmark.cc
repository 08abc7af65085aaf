// Costs of logging statements on paths that do not log: a disabled VLOG, a LOG_EVERY_N between
// its lines, and passing checks.
#include <string>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "benchmark/benchmark.h"

namespace {

void BM_DisabledVlog(benchmark::State& state) {
  const std::string text(100, 'x');
  for (auto _ : state) {
    VLOG(2) << "never formatted " << text << state.iterations();
  }
}
BENCHMARK(BM_DisabledVlog);

void BM_VlogIsOnDisabled(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(VLOG_IS_ON(1));
}
BENCHMARK(BM_VlogIsOnDisabled);

void BM_FalseLogIf(benchmark::State& state) {
  bool condition = false;
  for (auto _ : state) {
    benchmark::DoNotOptimize(condition);
    LOG_IF(ERROR, condition) << "never " << state.iterations();
  }
}
BENCHMARK(BM_FalseLogIf);

void BM_PassingCheckEq(benchmark::State& state) {
  int a = 1, b = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    CHECK_EQ(a, b) << "never formatted";
  }
}
BENCHMARK(BM_PassingCheckEq);

}  // namespace
