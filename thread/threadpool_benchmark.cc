// Closures per second through a 4-worker pool, and the cost of a thread-local read.
#include <atomic>

#include "absl/synchronization/notification.h"
#include "benchmark/benchmark.h"
#include "thread/thread_local.h"
#include "thread/threadpool.h"

namespace {

// Each iteration schedules 1000 closures and waits for the last one. `fetch_sub` returns the old
// value, so only the closure that takes the count from 1 to 0 notifies. Real time is measured
// because the work runs on the pool's threads.
void BM_ThreadPoolSchedule(benchmark::State& state) {
  ThreadPool pool("bench", 4);
  pool.StartWorkers();
  constexpr int kBatch = 1000;
  for (auto _ : state) {
    std::atomic<int> remaining{kBatch};
    absl::Notification done;
    for (int i = 0; i < kBatch; ++i) {
      pool.Schedule([&] {
        if (remaining.fetch_sub(1) == 1) done.Notify();
      });
    }
    done.WaitForNotification();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ThreadPoolSchedule)->UseRealTime();

void BM_ThreadLocalGet(benchmark::State& state) {
  ThreadLocal<int> variable;
  variable.set(1);
  // Measures a single read of a value already set on the benchmark thread.
  for (auto _ : state) benchmark::DoNotOptimize(variable.get());
}
BENCHMARK(BM_ThreadLocalGet);

}  // namespace
