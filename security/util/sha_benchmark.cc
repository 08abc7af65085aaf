// Throughput of the hashes on the package-checking road, in bytes per second.

#include <string>

#include "benchmark/benchmark.h"
#include "security/util/hmac.h"
#include "security/util/sha.h"

namespace {

// Measures one hash class over a message of state.range(0) bytes of 'x', resetting each iteration
// so every digest covers that message alone.
template <typename Hash>
void BM_Hash(benchmark::State& state) {
  const std::string bytes(static_cast<size_t>(state.range(0)), 'x');
  Hash hash;
  for (auto _ : state) {
    hash.Reset();
    hash.Update(bytes.data(), static_cast<int>(bytes.size()));
    // DoNotOptimize keeps the finalisation from being dropped as an unused result.
    benchmark::DoNotOptimize(hash.DigestData());
  }
  // Iterations times bytes per iteration gives the throughput shown in the report.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK_TEMPLATE(BM_Hash, security::SHA256)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK_TEMPLATE(BM_Hash, security::SHA1)->Arg(1 << 20);
BENCHMARK_TEMPLATE(BM_Hash, security::SHA512)->Arg(1 << 20);

void BM_HmacSha256(benchmark::State& state) {
  const std::string bytes(static_cast<size_t>(state.range(0)), 'x');
  security::HMAC_SHA256 mac;
  // The key is set once, outside the loop, so only Reset, Update and finalisation are timed.
  mac.SetKey("key");
  for (auto _ : state) {
    mac.Reset();
    mac.Update(bytes.data(), static_cast<int>(bytes.size()));
    benchmark::DoNotOptimize(mac.DigestData());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_HmacSha256)->Arg(4096);

}  // namespace
