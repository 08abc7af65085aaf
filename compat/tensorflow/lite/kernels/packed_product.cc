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
  const int64_t panel_size = static_cast<int64_t>(kPanelUnits) * pair_depth();
  int8s_.assign(static_cast<size_t>(panels()) * panel_size, 0);
  for (int u = 0; u < units; ++u) {
    int8_t* panel = int8s_.data() + (u / kPanelUnits) * panel_size;
    const T* row = source.data + u * source.unit_stride;
    for (int k = 0; k < depth; ++k) {
      const int64_t at = (static_cast<int64_t>(k / 2) * kPanelUnits + u % kPanelUnits) * 2 + k % 2;
      panel[at] = static_cast<int8_t>(static_cast<uint8_t>(row[k * source.depth_stride]) ^ flip);
    }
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
  if (base::ActiveInstructionSet() == base::InstructionSet::kAvx2Fma) {
    avx2_fma::FloatProduct(weights.floats(), weights.units(), weights.depth(), in, batches, out);
  } else {
    baseline::FloatProduct(weights.floats(), weights.units(), weights.depth(), in, batches, out);
  }
}

void PackedInt8Product(const PackedWeights& weights, const int16_t* in, int batches,
                       int32_t* acc) {
  if (weights.units() <= 0 || batches <= 0) return;
  if (weights.depth() <= 0) {
    std::fill(acc, acc + static_cast<int64_t>(batches) * weights.units(), 0);
    return;
  }
  if (base::ActiveInstructionSet() == base::InstructionSet::kAvx2Fma) {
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
