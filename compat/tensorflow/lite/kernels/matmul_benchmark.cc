// FULLY_CONNECTED and BATCH_MATMUL through the interpreter, beside a plain Eigen float product of
// the same shape. Counters: GFLOP/s for float32, GOP/s for 8-bit and hybrid (2 operations per
// multiply-add).

#include <cstdint>
#include <vector>

#include <Eigen/Core>

#include "benchmark/benchmark.h"
#include "tensorflow/lite/kernels/test_util.h"

namespace tflite {
namespace {

using testing::OpModel;
using testing::Quant;
using testing::Values;

enum Kind { kFloat = 0, kInt8 = 1, kUint8 = 2, kHybrid = 3 };

void SetRate(benchmark::State& state, int64_t rows, int64_t depth, int64_t units) {
  state.counters["GOP/s"] = benchmark::Counter(
      static_cast<double>(2 * rows * depth * units) * state.iterations() / 1e9,
      benchmark::Counter::kIsRate);
}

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
  m.Op(BuiltinOperator_FULLY_CONNECTED, {in, w, -1}, {out}, BuiltinOptions_FullyConnectedOptions,
       [](flatbuffers::FlatBufferBuilder& b) { return CreateFullyConnectedOptions(b).Union(); });
  if (!m.Build()) {
    state.SkipWithError(m.errors().c_str());
    return;
  }
  m.SetFloat(0, Values(static_cast<size_t>(rows) * depth, -1, 1, 2));
  for (auto _ : state) m.Invoke();
  SetRate(state, rows, depth, units);
}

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
  SetRate(state, rows, depth, units);
}

void Shapes(benchmark::internal::Benchmark* b, bool kinds) {
  for (int rows : {1, 4, 32, 128}) {
    for (int units : {512, 2048}) {
      if (!kinds) {
        b->Args({rows, 512, units});
        continue;
      }
      for (int kind : {kFloat, kInt8, kUint8, kHybrid}) b->Args({rows, 512, units, kind});
    }
  }
}

BENCHMARK(BM_EigenProduct)->Apply([](benchmark::internal::Benchmark* b) { Shapes(b, false); });
BENCHMARK(BM_FullyConnected)->Apply([](benchmark::internal::Benchmark* b) { Shapes(b, true); });
BENCHMARK(BM_BatchMatMul)->Apply([](benchmark::internal::Benchmark* b) { Shapes(b, true); });

}  // namespace
}  // namespace tflite
