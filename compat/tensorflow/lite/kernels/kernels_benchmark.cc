// SOFTMAX, UNIDIRECTIONAL_SEQUENCE_LSTM and GATHER with DEQUANTIZE through the interpreter, each
// beside plain Eigen code of the same shape built for the baseline and for AVX2+FMA. Shapes are
// a decoder step's: 4 hypotheses, a 32,000-word output layer, cells of 512.
// NVO_FORCE_BASELINE_ISA=1 runs the kernels on the baseline path.

#include <cstdint>
#include <vector>

#include <Eigen/Core>

#include "base/cpuid/instruction_set.h"
#include "benchmark/benchmark.h"
#include "tensorflow/lite/kernels/benchmark_reference_avx2.h"
#include "tensorflow/lite/kernels/test_util.h"

namespace tflite {
namespace {

using testing::OpModel;
using testing::Quant;
using testing::Values;
using RowMajor = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Turns elements-per-iteration into a rate. The counter holds elements times iterations in
// millions, and kIsRate makes the library divide it by elapsed time, giving millions of elements
// per second. For example, 4 rows of 32,000 over 1,000 iterations gives 128 before the division.
void SetElements(benchmark::State& state, int64_t elements) {
  state.counters["Melements/s"] = benchmark::Counter(
      static_cast<double>(elements) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// Callers must return when this is false. The run is then marked as skipped with the message, and
// the AVX2+FMA reference code is never entered on a processor ranked below kAvx2Fma.
bool HasAvx2(benchmark::State& state) {
  if (base::SupportedInstructionSet() >= base::InstructionSet::kAvx2Fma) return true;
  state.SkipWithError("the processor lacks AVX2 and FMA");
  return false;
}

// Softmax over rows of `depth` (range 0: rows, 1: depth).
void BM_Softmax(benchmark::State& state) {
  const int rows = state.range(0), depth = state.range(1);
  OpModel m;
  const int in = m.Input(TensorType_FLOAT32, {rows, depth});
  const int out = m.Output(TensorType_FLOAT32);
  // The second argument to the softmax options is beta; 1.0 leaves the inputs unscaled before
  // exponentiation.
  m.Op(BuiltinOperator_SOFTMAX, {in}, {out}, BuiltinOptions_SoftmaxOptions,
       [](flatbuffers::FlatBufferBuilder& b) { return CreateSoftmaxOptions(b, 1.0f).Union(); });
  // A model that fails to build skips the benchmark with the collected errors, so Invoke never
  // runs on it.
  if (!m.Build()) {
    state.SkipWithError(m.errors().c_str());
    return;
  }
  // The input is written once, outside the timing loop, so only Invoke is measured. The product is
  // widened to size_t before it is used as a count.
  m.SetFloat(0, Values(static_cast<size_t>(rows) * depth, -8, 8, 3));
  for (auto _ : state) m.Invoke();
  SetElements(state, int64_t{rows} * depth);
}

// The same softmax written with Eigen in this file's own baseline build, row by row over a
// row-major view of the same values.
void BM_EigenSoftmax(benchmark::State& state) {
  const int rows = state.range(0), depth = state.range(1);
  const std::vector<float> values = Values(static_cast<size_t>(rows) * depth, -8, 8, 3);
  Eigen::Map<const RowMajor> x(values.data(), rows, depth);
  RowMajor y(rows, depth);
  for (auto _ : state) {
    for (int r = 0; r < rows; ++r) {
      // Subtracting the row maximum makes every exponent zero or below, so each exp lies in (0, 1]
      // and cannot overflow before the division by the row sum.
      const float max = x.row(r).maxCoeff();
      y.row(r) = (x.row(r).array() - max).exp();
      y.row(r) /= y.row(r).sum();
    }
    // Keeps the compiler from dropping the loop, whose result is otherwise never read.
    benchmark::DoNotOptimize(y.data());
  }
  SetElements(state, int64_t{rows} * depth);
}

void BM_EigenSoftmaxAvx2(benchmark::State& state) {
  if (!HasAvx2(state)) return;
  const int rows = state.range(0), depth = state.range(1);
  const std::vector<float> values = Values(static_cast<size_t>(rows) * depth, -8, 8, 3);
  std::vector<float> out(values.size());
  for (auto _ : state) {
    // The reference routine is built for AVX2+FMA and is reached only after the check above.
    avx2_reference::EigenSoftmax(values.data(), out.data(), rows, depth);
    benchmark::DoNotOptimize(out.data());
  }
  SetElements(state, int64_t{rows} * depth);
}

// A batch of 4 and a width of 512 are shared by the LSTM benchmarks and by the gather table's row
// length.
constexpr int kLstmBatch = 4, kLstmWidth = 512;

// One LSTM layer over `steps` steps (range 0), float (range 1 = 0) or int8 weights (1).
// GOP/s counts the gate products' multiply-adds (two operations each).
void BM_Lstm(benchmark::State& state) {
  const int steps = state.range(0);
  const bool hybrid = state.range(1) == 1;
  OpModel m;
  // All 24 LSTM input slots start as omitted (-1). Only slot 0 (the sequence input), slots 1–8
  // (the gate weights), slots 12–15 (the biases) and slots 18–19 (the state) are filled below.
  std::vector<int> inputs(24, -1);
  inputs[0] = m.Input(TensorType_FLOAT32, {kLstmBatch, steps, kLstmWidth});
  // One gate matrix holds 512 × 512 = 262,144 elements.
  const size_t matrix = static_cast<size_t>(kLstmWidth) * kLstmWidth;
  for (int g = 0; g < 4; ++g) {
    for (int base : {1, 5}) {
      // Hybrid weights fill each int8 matrix with the single value g - 2, so the four gates get
      // -2, -1, 0 and 1. In the float case the last Values argument differs across all eight
      // matrices (1, 5, 11, 15, 21, 25, 31, 35).
      inputs[base + g] =
          hybrid ? m.Const(TensorType_INT8, {kLstmWidth, kLstmWidth},
                           std::vector<int8_t>(matrix, static_cast<int8_t>(g - 2)),
                           Quant(0.002f, 0))
                 : m.Const(TensorType_FLOAT32, {kLstmWidth, kLstmWidth},
                           Values(matrix, -0.05f, 0.05f, 10 * g + base));
    }
    inputs[12 + g] = m.Const(TensorType_FLOAT32, {kLstmWidth}, Values(kLstmWidth, -0.1f, 0.1f, g));
  }
  // Slots 18 and 19 take [batch, width] float state tensors.
  inputs[18] = m.Variable(TensorType_FLOAT32, {kLstmBatch, kLstmWidth});
  inputs[19] = m.Variable(TensorType_FLOAT32, {kLstmBatch, kLstmWidth});
  const int out = m.Output(TensorType_FLOAT32);
  m.Op(BuiltinOperator_UNIDIRECTIONAL_SEQUENCE_LSTM, inputs, {out},
       BuiltinOptions_UnidirectionalSequenceLSTMOptions, [](flatbuffers::FlatBufferBuilder& b) {
         return CreateUnidirectionalSequenceLSTMOptions(b, ActivationFunctionType_TANH).Union();
       });
  if (!m.Build()) {
    state.SkipWithError(m.errors().c_str());
    return;
  }
  m.SetFloat(0, Values(static_cast<size_t>(kLstmBatch) * steps * kLstmWidth, -1, 1, 5));
  for (auto _ : state) m.Invoke();
  // Eight matrices act on each of the 4 batch rows at every step. With 20 steps, an iteration
  // counts 2 × 4 × 20 × 8 × 262,144 = 335,544,320 operations.
  state.counters["GOP/s"] = benchmark::Counter(
      2.0 * kLstmBatch * steps * 8 * matrix * state.iterations() / 1e9,
      benchmark::Counter::kIsRate);
}

// The gate products of the same LSTM as plain Eigen products, one per step: [batch, 2 width] by
// [4 width, 2 width]^T; `avx2` picks the AVX2+FMA build.
void EigenLstmProducts(benchmark::State& state, bool avx2) {
  const int steps = state.range(0);
  // Depth 1024 joins input and state, and the 2048 units stack the four gates. The 2048 × 1024
  // matrix holds exactly the eight 512 × 512 matrices of BM_Lstm, so GOP/s is counted the same
  // way.
  const int depth = 2 * kLstmWidth, units = 4 * kLstmWidth;
  const std::vector<float> w = Values(static_cast<size_t>(units) * depth, -0.05f, 0.05f, 1);
  const std::vector<float> x = Values(static_cast<size_t>(kLstmBatch) * depth, -1, 1, 2);
  std::vector<float> y(static_cast<size_t>(kLstmBatch) * units);
  Eigen::Map<const RowMajor> wm(w.data(), units, depth);
  Eigen::Map<const RowMajor> xm(x.data(), kLstmBatch, depth);
  Eigen::Map<RowMajor> ym(y.data(), kLstmBatch, units);
  for (auto _ : state) {
    for (int t = 0; t < steps; ++t) {
      if (avx2) {
        avx2_reference::EigenProduct(x.data(), w.data(), y.data(), kLstmBatch, depth, units);
      } else {
        // noalias lets Eigen write the product straight into y without a temporary.
        ym.noalias() = xm * wm.transpose();
      }
    }
    benchmark::DoNotOptimize(y.data());
  }
  state.counters["GOP/s"] = benchmark::Counter(
      2.0 * kLstmBatch * steps * depth * units * state.iterations() / 1e9,
      benchmark::Counter::kIsRate);
}

void BM_EigenLstmProducts(benchmark::State& state) { EigenLstmProducts(state, false); }
void BM_EigenLstmProductsAvx2(benchmark::State& state) {
  if (HasAvx2(state)) EigenLstmProducts(state, true);
}

// The number of rows in the gather table, the size of a decoder output vocabulary.
constexpr int kVocabulary = 32000;

// `ids` (range 0) rows of a [32000, 512] int8 table gathered, then dequantised to float.
void BM_GatherDequantize(benchmark::State& state) {
  const int ids = state.range(0);
  OpModel m;
  const int positions = m.Input(TensorType_INT32, {ids});
  // The table has 32,000 × 512 int8 elements, all 5; at scale 0.01 each dequantises to 0.05.
  const int table = m.Const(TensorType_INT8, {kVocabulary, kLstmWidth},
                            std::vector<int8_t>(static_cast<size_t>(kVocabulary) * kLstmWidth, 5),
                            Quant(0.01f, 0));
  // The gathered rows stay int8 with the table's quantization, and DEQUANTIZE then turns them into
  // float.
  const int gathered = m.Output(TensorType_INT8, {}, Quant(0.01f, 0));
  const int out = m.Output(TensorType_FLOAT32);
  m.Op(BuiltinOperator_GATHER, {table, positions}, {gathered}, BuiltinOptions_GatherOptions,
       [](flatbuffers::FlatBufferBuilder& b) { return CreateGatherOptions(b, 0).Union(); });
  m.Op(BuiltinOperator_DEQUANTIZE, {gathered}, {out});
  if (!m.Build()) {
    state.SkipWithError(m.errors().c_str());
    return;
  }
  std::vector<int32_t> rows(ids);
  // Multiplying by 7919 modulo 32,000 spreads the rows across the table: 1 gives 7919, and 5 gives
  // 39,595 % 32,000 = 7,595. Non-negative i keeps every row in [0, 32000).
  for (int i = 0; i < ids; ++i) rows[i] = (i * 7919) % kVocabulary;
  m.Set(0, rows);
  for (auto _ : state) m.Invoke();
  SetElements(state, int64_t{ids} * kLstmWidth);
}

void BM_EigenGatherDequantize(benchmark::State& state) {
  const int ids = state.range(0);
  using Int8RowMajor = Eigen::Matrix<int8_t, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
  Int8RowMajor table = Int8RowMajor::Constant(kVocabulary, kLstmWidth, 5);
  RowMajor out(ids, kLstmWidth);
  for (auto _ : state) {
    for (int i = 0; i < ids; ++i) {
      // Mirrors DEQUANTIZE with zero point 0: the int8 value is cast and multiplied by the table's
      // 0.01 scale.
      out.row(i) = table.row((i * 7919) % kVocabulary).cast<float>() * 0.01f;
    }
    benchmark::DoNotOptimize(out.data());
  }
  SetElements(state, int64_t{ids} * kLstmWidth);
}

// Depth 32,000 is a full vocabulary row, and 32 a small one for comparison.
BENCHMARK(BM_Softmax)->Args({4, 32000})->Args({4, 32});
BENCHMARK(BM_EigenSoftmax)->Args({4, 32000})->Args({4, 32});
BENCHMARK(BM_EigenSoftmaxAvx2)->Args({4, 32000})->Args({4, 32});
// Each pair is (steps, hybrid): 1 or 20 steps, with float or int8 weights.
BENCHMARK(BM_Lstm)->Args({1, 0})->Args({1, 1})->Args({20, 0})->Args({20, 1});
BENCHMARK(BM_EigenLstmProducts)->Arg(1)->Arg(20);
BENCHMARK(BM_EigenLstmProductsAvx2)->Arg(1)->Arg(20);
BENCHMARK(BM_GatherDequantize)->Arg(4)->Arg(20);
BENCHMARK(BM_EigenGatherDequantize)->Arg(4)->Arg(20);

}  // namespace
}  // namespace tflite
