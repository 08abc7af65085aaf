// Inputs per second through a layer of the word segmenter's shape (288 inputs, 256 outputs,
// float weights) with each kernel this processor runs, one input at a time and in batches.
#include <random>
#include <vector>

#include "benchmark/benchmark.h"
#include "nlp/lumo/components/common/mobile/dense_layer.h"

namespace nlp_lumo {
namespace mobile {
namespace {

constexpr int kInputs = 288;
constexpr int kOutputs = 256;

// Builds one random layer and batch outside the timed loop, so each iteration times only
// DenseLayer; state.range(0) is the batch size.
void RunLayer(benchmark::State& state, DenseKernel kernel, bool rectified) {
  if (!DenseKernelSupported(kernel)) {
    state.SkipWithError("kernel not supported on this processor");
    return;
  }
  const int batch = static_cast<int>(state.range(0));
  // A fixed seed gives every kernel and batch size the same weights, bias and inputs.
  std::mt19937 random(288);
  std::uniform_real_distribution<float> values(-1.0f, 1.0f);
  std::vector<float> weight_values(kInputs * kOutputs);
  for (float& w : weight_values) w = values(random);
  std::vector<float> bias(kOutputs);
  for (float& b : bias) b = values(random);
  std::vector<float> inputs(static_cast<size_t>(batch) * kInputs);
  for (float& x : inputs) x = values(random);
  std::vector<float> outputs(static_cast<size_t>(batch) * kOutputs);
  EmbeddingNetworkParams::Matrix weights;
  weights.rows = kInputs;
  weights.cols = kOutputs;
  weights.quant_type = QuantizationType::NONE;
  weights.elements = weight_values.data();
  for (auto _ : state) {
    DenseLayer(weights, bias.data(), inputs.data(), batch, rectified, outputs.data(), kernel);
    // Keeps the compiler from dropping the layer call, whose outputs are never read.
    benchmark::DoNotOptimize(outputs.data());
  }
  // Counting batch inputs per iteration makes the reported rate inputs per second, comparable
  // across batch sizes.
  state.SetItemsProcessed(state.iterations() * batch);
  state.SetLabel("items = inputs");
}

void BM_Portable(benchmark::State& state) { RunLayer(state, DenseKernel::kPortable, false); }
void BM_Avx2(benchmark::State& state) { RunLayer(state, DenseKernel::kAvx2, false); }
void BM_Avx512(benchmark::State& state) { RunLayer(state, DenseKernel::kAvx512, false); }
void BM_Avx512Rectified(benchmark::State& state) {
  RunLayer(state, DenseKernel::kAvx512, true);
}

BENCHMARK(BM_Portable)->Arg(1)->Arg(64);
BENCHMARK(BM_Avx2)->Arg(1)->Arg(64);
// Three inputs fill no group of four, so with 256 outputs the AVX-512 kernel takes its three-input
// pass over four vectors at a time.
BENCHMARK(BM_Avx512)->Arg(1)->Arg(3)->Arg(64);
// Inputs uniform in [-1, 1) leave about half positive, so each input visits about half the weight
// rows.
BENCHMARK(BM_Avx512Rectified)->Arg(64);

}  // namespace
}  // namespace mobile
}  // namespace nlp_lumo
