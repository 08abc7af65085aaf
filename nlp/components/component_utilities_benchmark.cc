// Parse time of specs that carry a binary payload of 1 KiB and of 16 MiB. Scanners jump over a
// payload in one step, so only copying the payload into the result may grow with its size; the
// scan-only benchmarks must not grow at all.
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "nlp/components/component_spec.h"
#include "nlp/components/component_utilities.h"

namespace {

std::string SpecWithPayload(size_t payload_size) {
  return "PreprocDecompounder/decomp_src:mode=annotate:model_spec=#BINDATA#" +
         std::to_string(payload_size) + ":" + std::string(payload_size, ':') + ":x=\"a,b\"";
}

// Scanning only: the value holding the payload is dropped, nothing is copied.
void BM_ReduceOptionsStringWithoutPayload(benchmark::State& state) {
  const std::string spec = SpecWithPayload(state.range(0));
  const std::string options = ComponentUtilities::GetComponentOptions(spec, ':');
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        ComponentUtilities::ReduceOptionsString(options, ':', {}, {"model_spec"}));
  }
}
BENCHMARK(BM_ReduceOptionsStringWithoutPayload)->Arg(1 << 10)->Arg(16 << 20);

// Scanning only: the escape's payload is hidden.
void BM_BinEscapedSpec(benchmark::State& state) {
  const std::string spec = SpecWithPayload(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(ComponentUtilities::BinEscapedSpec(spec));
}
BENCHMARK(BM_BinEscapedSpec)->Arg(1 << 10)->Arg(16 << 20);

// Parsing the options copies the payload once into its value.
void BM_ParseOptions(benchmark::State& state) {
  const std::string spec = SpecWithPayload(state.range(0));
  const std::string options = ComponentUtilities::GetComponentOptions(spec, ':');
  for (auto _ : state) benchmark::DoNotOptimize(ComponentUtilities::ParseOptions(options, ':'));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(options.size()));
}
BENCHMARK(BM_ParseOptions)->Arg(1 << 10)->Arg(16 << 20);

// A spec list split into its specs copies each spec once.
void BM_GetComponentSpecs(benchmark::State& state) {
  const std::string list = "PreprocUpp2/upp:mode=split," + SpecWithPayload(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(ComponentUtilities::GetComponentSpecs(list));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(list.size()));
}
BENCHMARK(BM_GetComponentSpecs)->Arg(1 << 10)->Arg(16 << 20);

// A parsed spec holds the payload in its option string, its option list and its normal form.
void BM_ComponentWorkerSpec(benchmark::State& state) {
  const std::string spec = SpecWithPayload(state.range(0));
  for (auto _ : state) {
    nlp::ComponentWorkerSpec parsed(spec);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(spec.size()));
}
BENCHMARK(BM_ComponentWorkerSpec)->Arg(1 << 10)->Arg(16 << 20);

}  // namespace
