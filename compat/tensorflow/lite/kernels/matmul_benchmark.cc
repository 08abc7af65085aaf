// FULLY_CONNECTED and BATCH_MATMUL through the interpreter, beside a plain Eigen float product of
// the same shape built for the baseline and for AVX2+FMA, and a plain read of a buffer the size of
// the weights. Counters: GOP/s (2 operations per multiply-add; float32, 8-bit and hybrid alike)
// and weight_GB/s, the weight bytes read per second by a product that reads them once (compare
// with BM_MemoryRead of the same byte count for few rows). NVO_FORCE_BASELINE_ISA=1 runs the
// kernels on the baseline path.

#include <cstdint>
#include <utility>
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

// The value travels as the fourth benchmark argument and is cast back in BM_FullyConnected and
// BM_BatchMatMul. Hybrid means float input and output with int8 weights.
enum Kind { kFloat = 0, kInt8 = 1, kUint8 = 2, kHybrid = 3 };

// Both counters are per-iteration totals marked kIsRate, which the library divides by elapsed
// time. Example: 8 rows, depth 512 and 2048 units give 2*8*512*2048 = 16,777,216 operations per
// iteration. Float weights read 512*2048*4 = 4,194,304 bytes per iteration. weight_bytes is 4 for
// float weights and 1 for 8-bit ones.
void SetRate(benchmark::State& state, int64_t rows, int64_t depth, int64_t units,
             int64_t weight_bytes = 4) {
  state.counters["GOP/s"] = benchmark::Counter(
      static_cast<double>(2 * rows * depth * units) * state.iterations() / 1e9,
      benchmark::Counter::kIsRate);
  state.counters["weight_GB/s"] = benchmark::Counter(
      static_cast<double>(depth * units * weight_bytes) * state.iterations() / 1e9,
      benchmark::Counter::kIsRate);
}

// Relies on the instruction-set enum's order, treating anything at or beyond kAvx2Fma as having
// both. On failure it marks the benchmark skipped, and callers return before the timing loop.
bool HasAvx2(benchmark::State& state) {
  if (base::SupportedInstructionSet() >= base::InstructionSet::kAvx2Fma) return true;
  state.SkipWithError("the processor lacks AVX2 and FMA");
  return false;
}

// Same shapes as BM_EigenProduct, but through the AVX2+FMA product in avx2_reference. Weights are
// units x depth, input is rows x depth, and output is rows x units.
void BM_EigenProductAvx2(benchmark::State& state) {
  if (!HasAvx2(state)) return;
  const int rows = state.range(0), depth = state.range(1), units = state.range(2);
  const std::vector<float> w = Values(static_cast<size_t>(units) * depth, -1, 1, 1);
  const std::vector<float> x = Values(static_cast<size_t>(rows) * depth, -1, 1, 2);
  std::vector<float> y(static_cast<size_t>(rows) * units);
  for (auto _ : state) {
    avx2_reference::EigenProduct(x.data(), w.data(), y.data(), rows, depth, units);
    // DoNotOptimize on y keeps the product's stores from being discarded.
    benchmark::DoNotOptimize(y.data());
  }
  SetRate(state, rows, depth, units);
}

// A plain read of depth x units weights of `bytes` bytes each: the memory bound of a product
// that reads each weight once.
void BM_MemoryRead(benchmark::State& state) {
  // Guarded like the AVX2 product, because ReadAll comes from the same AVX2 reference.
  if (!HasAvx2(state)) return;
  const int depth = state.range(0), units = state.range(1), bytes = state.range(2);
  const std::vector<uint8_t> buffer(static_cast<size_t>(depth) * units * bytes, 3);
  for (auto _ : state) {
    // The result of ReadAll goes to DoNotOptimize so the loads cannot be dropped.
    benchmark::DoNotOptimize(avx2_reference::ReadAll(buffer.data(), buffer.size()));
  }
  // Only the byte rate is reported. For example, depth 512, 32000 units and 1 byte give 16,384,000
  // bytes read per iteration.
  state.counters["weight_GB/s"] = benchmark::Counter(
      static_cast<double>(buffer.size()) * state.iterations() / 1e9, benchmark::Counter::kIsRate);
}

// Weights are stored units x depth, row-major, so x * w.transpose() yields [rows, units] as
// FULLY_CONNECTED does. noalias lets Eigen write straight into y without a temporary.
void BM_EigenProduct(benchmark::State& state) {
  const int rows = state.range(0), depth = state.range(1), units = state.range(2);
  using RowMajor = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
  RowMajor w = RowMajor::Random(units, depth);
  RowMajor x = RowMajor::Random(rows, depth);
  RowMajor y(rows, units);
  for (auto _ : state) {
    y.noalias() = x * w.transpose();
    benchmark::DoNotOptimize(y.data());
  }
  SetRate(state, rows, depth, units);
}

// Float and hybrid take float input and output; int8 and uint8 quantise both, uint8 with zero
// point 128. The 8-bit weights are a single repeated code (130 or 3) because only speed is
// measured. Hybrid shares the int8 weight branch.
void BM_FullyConnected(benchmark::State& state) {
  const int rows = state.range(0), depth = state.range(1), units = state.range(2);
  const Kind kind = static_cast<Kind>(state.range(3));
  OpModel m;
  const std::vector<float> wf = Values(static_cast<size_t>(units) * depth, -1, 1, 1);
  int in, w, out;
  if (kind == kFloat || kind == kHybrid) {
    in = m.Input(TensorType_FLOAT32, {rows, depth});
    out = m.Output(TensorType_FLOAT32);
  } else {
    const TensorType type = kind == kInt8 ? TensorType_INT8 : TensorType_UINT8;
    const int zero = kind == kUint8 ? 128 : 0;
    in = m.Input(type, {rows, depth}, Quant(0.02f, zero));
    out = m.Output(type, {}, Quant(0.5f, zero));
  }
  if (kind == kFloat) {
    w = m.Const(TensorType_FLOAT32, {units, depth}, wf);
  } else if (kind == kUint8) {
    w = m.Const(TensorType_UINT8, {units, depth}, std::vector<uint8_t>(wf.size(), 130),
                Quant(0.01f, 128));
  } else {
    w = m.Const(TensorType_INT8, {units, depth}, std::vector<int8_t>(wf.size(), 3),
                Quant(0.01f, 0));
  }
  // Slot -1 runs FULLY_CONNECTED without a bias.
  m.Op(BuiltinOperator_FULLY_CONNECTED, {in, w, -1}, {out}, BuiltinOptions_FullyConnectedOptions,
       [](flatbuffers::FlatBufferBuilder& b) { return CreateFullyConnectedOptions(b).Union(); });
  // A model the kernel refuses is reported as a skipped benchmark carrying the interpreter's
  // errors, so the rest of the run continues.
  if (!m.Build()) {
    state.SkipWithError(m.errors().c_str());
    return;
  }
  m.SetFloat(0, Values(static_cast<size_t>(rows) * depth, -1, 1, 2));
  // Invoke's result is not checked inside the timed loop.
  for (auto _ : state) m.Invoke();
  // Hybrid counts 1 byte per weight, since its weights are int8.
  SetRate(state, rows, depth, units, kind == kFloat ? 4 : 1);
}

// BATCH_MATMUL takes its constant operand as [1, depth, units], the transpose of FULLY_CONNECTED's
// [units, depth] weights. The float input is filled the same way as in BM_FullyConnected.
void BM_BatchMatMul(benchmark::State& state) {
  const int rows = state.range(0), depth = state.range(1), units = state.range(2);
  const Kind kind = static_cast<Kind>(state.range(3));
  OpModel m;
  int x, y, out;
  if (kind == kFloat) {
    x = m.Input(TensorType_FLOAT32, {1, rows, depth});
    y = m.Const(TensorType_FLOAT32, {1, depth, units},
                Values(static_cast<size_t>(units) * depth, -1, 1, 1));
    out = m.Output(TensorType_FLOAT32);
  } else if (kind == kHybrid) {
    x = m.Input(TensorType_FLOAT32, {1, rows, depth});
    y = m.Const(TensorType_INT8, {1, depth, units},
                std::vector<int8_t>(static_cast<size_t>(units) * depth, 3), Quant(0.01f, 0));
    out = m.Output(TensorType_FLOAT32);
  } else {
    x = m.Input(TensorType_INT8, {1, rows, depth}, Quant(0.02f, 0));
    y = m.Const(TensorType_INT8, {1, depth, units},
                std::vector<int8_t>(static_cast<size_t>(units) * depth, 3), Quant(0.01f, 0));
    out = m.Output(TensorType_INT8, {}, Quant(0.5f, 0));
  }
  m.Op(BuiltinOperator_BATCH_MATMUL, {x, y}, {out}, BuiltinOptions_BatchMatMulOptions,
       [](flatbuffers::FlatBufferBuilder& b) { return CreateBatchMatMulOptions(b).Union(); });
  if (!m.Build()) {
    state.SkipWithError(m.errors().c_str());
    return;
  }
  m.SetFloat(0, Values(static_cast<size_t>(rows) * depth, -1, 1, 2));
  for (auto _ : state) m.Invoke();
  SetRate(state, rows, depth, units, kind == kFloat ? 4 : 1);
}

// Depth 512 throughout: 512 and 2048 units at 1 to 128 rows, and a 32,000-word output layer at
// the few rows of a decoder step.
void Shapes(benchmark::internal::Benchmark* b, bool kinds) {
  // Five row counts times two unit counts give 10 shapes, and three more use 32000 units, 13 in
  // all. Without kinds each shape becomes {rows, 512, units}. With kinds each shape gets four
  // argument sets, 52 in all, with the Kind last.
  std::vector<std::pair<int, int>> shapes;
  for (int rows : {1, 4, 8, 32, 128}) {
    for (int units : {512, 2048}) shapes.emplace_back(rows, units);
  }
  for (int rows : {1, 4, 8}) shapes.emplace_back(rows, 32000);
  for (const auto& [rows, units] : shapes) {
    if (!kinds) {
      b->Args({rows, 512, units});
      continue;
    }
    for (int kind : {kFloat, kInt8, kUint8, kHybrid}) b->Args({rows, 512, units, kind});
  }
}

// Six buffers at depth 512 match the Shapes unit counts, with 1 and 4 bytes per weight for 8-bit
// and float weights. This lets their weight_GB/s sit beside the products' figures.
void WeightBuffers(benchmark::internal::Benchmark* b) {
  for (int units : {512, 2048, 32000}) {
    for (int bytes : {1, 4}) b->Args({512, units, bytes});
  }
}

// The Eigen products take three arguments; the interpreter benchmarks take four.
BENCHMARK(BM_EigenProduct)->Apply([](benchmark::internal::Benchmark* b) { Shapes(b, false); });
BENCHMARK(BM_EigenProductAvx2)->Apply([](benchmark::internal::Benchmark* b) { Shapes(b, false); });
BENCHMARK(BM_MemoryRead)->Apply(WeightBuffers);
BENCHMARK(BM_FullyConnected)->Apply([](benchmark::internal::Benchmark* b) { Shapes(b, true); });
BENCHMARK(BM_BatchMatMul)->Apply([](benchmark::internal::Benchmark* b) { Shapes(b, true); });

}  // namespace
}  // namespace tflite
