#include "tensorflow/lite/kernels/packed_product.h"

#include <algorithm>

#include "base/cpuid/instruction_set.h"

namespace tflite {
namespace ops {
namespace builtin {

void PackedWeights::Pack(WeightSource<float> source, int units, int depth) {
  is_float_ = true;
  units_ = units;
  depth_ = depth;
  int8s_.clear();
  floats_.assign(static_cast<size_t>(panels()) * kPanelUnits * depth, 0.0f);
  for (int u = 0; u < units; ++u) {
    float* panel = floats_.data() + static_cast<int64_t>(u / kPanelUnits) * kPanelUnits * depth;
    const float* row = source.data + u * source.unit_stride;
    for (int k = 0; k < depth; ++k) {
      panel[static_cast<int64_t>(k) * kPanelUnits + u % kPanelUnits] = row[k * source.depth_stride];
    }
  }
}

template <typename T>
void PackedWeights::PackEightBit(WeightSource<T> source, int units, int depth, uint8_t flip) {
  is_float_ = false;
  units_ = units;
  depth_ = depth;
  floats_.clear();
  const bool quads = base::ActiveInstructionSet() == base::InstructionSet::kAvxVnni;
  int8_step_ = quads ? 4 : 2;
  const int step = int8_step_;
  const int64_t panel_size =
      static_cast<int64_t>(kPanelUnits) * ((depth + step - 1) / step) * step;
  int8s_.assign(static_cast<size_t>(panels()) * panel_size, 0);
  unit_sums_.assign(quads ? units : 0, 0);
  for (int u = 0; u < units; ++u) {
    int8_t* panel = int8s_.data() + (u / kPanelUnits) * panel_size;
    const T* row = source.data + u * source.unit_stride;
    uint32_t sum = 0;  // wraps like the products' sums
    for (int k = 0; k < depth; ++k) {
      const int8_t w =
          static_cast<int8_t>(static_cast<uint8_t>(row[k * source.depth_stride]) ^ flip);
      panel[(static_cast<int64_t>(k / step) * kPanelUnits + u % kPanelUnits) * step + k % step] =
          w;
      sum += static_cast<uint32_t>(int32_t{w});
    }
    if (quads) unit_sums_[u] = static_cast<int32_t>(sum);
  }
}

void PackedWeights::Pack(WeightSource<int8_t> source, int units, int depth) {
  PackEightBit(source, units, depth, 0);
}

void PackedWeights::Pack(WeightSource<uint8_t> source, int units, int depth) {
  PackEightBit(source, units, depth, 0x80);
}

void PackedFloatProduct(const PackedWeights& weights, const float* in, int batches, float* out) {
  if (weights.units() <= 0 || weights.depth() <= 0 || batches <= 0) return;
  if (base::ActiveInstructionSet() >= base::InstructionSet::kAvx2Fma) {
    avx2_fma::FloatProduct(weights.floats(), weights.units(), weights.depth(), in, batches, out);
  } else {
    baseline::FloatProduct(weights.floats(), weights.units(), weights.depth(), in, batches, out);
  }
}

namespace {

// The quad layout read by plain loops, for weights packed for AVX-VNNI and multiplied after the
// baseline was forced.
void PlainQuadProduct(const PackedWeights& weights, const int16_t* in, int batches,
                      int32_t* acc) {
  const int units = weights.units();
  const int depth = weights.depth();
  const int64_t panel_size = static_cast<int64_t>(kPanelUnits) * ((depth + 3) & ~3);
  for (int b = 0; b < batches; ++b) {
    const int16_t* x = in + static_cast<int64_t>(b) * weights.pair_depth();
    for (int u = 0; u < units; ++u) {
      const int8_t* panel = weights.int8s() + (u / kPanelUnits) * panel_size;
      uint32_t sum = 0;
      for (int k = 0; k < depth; ++k) {
        const int8_t w = panel[(static_cast<int64_t>(k / 4) * kPanelUnits + u % kPanelUnits) * 4 +
                               k % 4];
        sum += static_cast<uint32_t>(int32_t{x[k]} * w);
      }
      acc[static_cast<int64_t>(b) * units + u] = static_cast<int32_t>(sum);
    }
  }
}

}  // namespace

void PackedInt8Product(const PackedWeights& weights, const int16_t* in, int batches,
                       int32_t* acc) {
  if (weights.units() <= 0 || batches <= 0) return;
  if (weights.depth() <= 0) {
    std::fill(acc, acc + static_cast<int64_t>(batches) * weights.units(), 0);
    return;
  }
  const base::InstructionSet set = base::ActiveInstructionSet();
  if (weights.int8_step() == 4) {
    if (set == base::InstructionSet::kAvxVnni) {
      avx_vnni::Int8Product(weights.int8s(), weights.unit_sums(), weights.units(),
                            weights.depth(), in, weights.pair_depth(), batches, acc);
    } else {
      PlainQuadProduct(weights, in, batches, acc);
    }
    return;
  }
  if (set >= base::InstructionSet::kAvx2Fma) {
    avx2_fma::Int8Product(weights.int8s(), weights.units(), weights.pair_depth() / 2, in,
                          batches, acc);
  } else {
    baseline::Int8Product(weights.int8s(), weights.units(), weights.pair_depth() / 2, in,
                          batches, acc);
  }
}

}  // namespace builtin
}  // namespace ops
}  // namespace tflite
