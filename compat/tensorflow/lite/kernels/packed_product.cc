/*
 * Packs weight matrices into panels of kPanelUnits units and sends the float, 8-bit and
 * requantising products to the kernel of the active instruction set. The 8-bit layout, pairs or
 * quads, is chosen once when Pack runs and is recorded in int8_step_. PackedInt8Product picks its
 * kernel by that recorded step rather than by the set active at call time, so quad-packed weights
 * still multiply correctly after the baseline is forced. Requantisation uses a branch-free shift
 * for the usual shift range and the general MultiplyByQuantizedMultiplier otherwise.
 */
#include "tensorflow/lite/kernels/packed_product.h"

#include <algorithm>

#include "base/cpuid/instruction_set.h"
#include "tensorflow/lite/kernels/kernel_util.h"

namespace tflite {
namespace ops {
namespace builtin {

// The whole padded copy is zero-filled first, so lanes of the last panel past `units` stay zero.
// Example: units 9 and depth 3 give 2 panels of 8 x 3 floats; unit 8 lands in panel 1, lane 0,
// with its weight k at panel[k * 8].
void PackedWeights::Pack(WeightSource<float> source, int units, int depth) {
  is_float_ = true;
  units_ = units;
  depth_ = depth;
  // After a Pack only one of the two packed vectors holds weights; is_float_ tells which one.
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

// Each weight is cast to uint8, XORed with `flip` and read back as int8. With 0x80, a uint8 200
// becomes 72 and 5 becomes -123, that is v - 128. With 0, int8 values pass through unchanged.
template <typename T>
void PackedWeights::PackEightBit(WeightSource<T> source, int units, int depth, uint8_t flip) {
  is_float_ = false;
  units_ = units;
  depth_ = depth;
  floats_.clear();
  // The step is fixed here from the set active at packing time. PackedInt8Product reads
  // int8_step() to know the layout, so the copy stays usable if the active set changes later.
  const bool quads = base::ActiveInstructionSet() == base::InstructionSet::kAvxVnni;
  int8_step_ = quads ? 4 : 2;
  const int step = int8_step_;
  // Each panel holds the depth rounded up to whole steps. Depth 5 gives 6 positions (48 bytes)
  // with step 2, or 8 positions (64 bytes) with step 4; the padding stays zero from the assign
  // below.
  const int64_t panel_size =
      static_cast<int64_t>(kPanelUnits) * ((depth + step - 1) / step) * step;
  int8s_.assign(static_cast<size_t>(panels()) * panel_size, 0);
  // Per-unit sums are kept only for the quad layout, where they are passed to the AVX-VNNI kernel;
  // otherwise the vector is emptied.
  unit_sums_.assign(quads ? units : 0, 0);
  for (int u = 0; u < units; ++u) {
    int8_t* panel = int8s_.data() + (u / kPanelUnits) * panel_size;
    const T* row = source.data + u * source.unit_stride;
    uint32_t sum = 0;  // wraps like the products' sums
    for (int k = 0; k < depth; ++k) {
      const int8_t w =
          static_cast<int8_t>(static_cast<uint8_t>(row[k * source.depth_stride]) ^ flip);
      // The index is step-major, then unit lane, then position within the step. For step 2, unit
      // 10 and k 5, the index in panel 1 is (2 * 8 + 2) * 2 + 1 = 37.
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
  // The output is accumulated into, so when any size is zero it is left exactly as it was.
  if (weights.units() <= 0 || weights.depth() <= 0 || batches <= 0) return;
  if (base::ActiveInstructionSet() >= base::InstructionSet::kAvx2Fma) {
    avx2_fma::FloatProduct(weights.floats(), weights.units(), weights.depth(), in, batches, out);
  } else {
    baseline::FloatProduct(weights.floats(), weights.units(), weights.depth(), in, batches, out);
  }
}

namespace {

// MultiplyByQuantizedMultiplier(x, multiplier, shift) for 0 < 31 - shift < 63, the usual
// case, inline and without branches: x * multiplier * 2^(shift - 31) rounded half away from zero
// ((p + half) >> s for p >= 0 equals -((-p + half) >> s) rounded the same way when p < 0 and
// one less is added), saturated to int32.
int32_t RequantizeByShift(int32_t x, int32_t multiplier, int total_shift) {
  // Both factors fit in 32 bits, so the product's magnitude is at most 2^62 and adding half cannot
  // overflow 64 bits. Example with total_shift 1: p = 3 gives (3 + 1) >> 1 = 2, and p = -3 gives
  // (-3 + 1 - 1) >> 1 = -2; both round 1.5 away from zero.
  const int64_t product = static_cast<int64_t>(x) * multiplier;
  const int64_t half = int64_t{1} << (total_shift - 1);
  const int64_t value = (product + half - (product < 0 ? 1 : 0)) >> total_shift;
  // After the shift up to 62 - total_shift bits remain, which exceeds 32 for small shifts, so the
  // result is clamped.
  return static_cast<int32_t>(std::min<int64_t>(INT32_MAX, std::max<int64_t>(INT32_MIN, value)));
}


}  // namespace

namespace baseline {

void Requantize(const int32_t* acc, int count, const int32_t* bias, const int32_t* multipliers,
                const int32_t* shifts, int32_t zero_point, int32_t min, int32_t max,
                int32_t* out) {
  for (int u = 0; u < count; ++u) {
    // In 64 bits, saturating: weights, bias and scales come from the model.
    int64_t value = acc[u];
    if (bias != nullptr) value += bias[u];
    const int32_t x =
        static_cast<int32_t>(std::min<int64_t>(INT32_MAX, std::max<int64_t>(INT32_MIN, value)));
    // Shifts from -31 to 30 give a total shift of 1 to 62 and take the inline path. A shift of 31
    // or more (scaling left), or -32 or less, goes to MultiplyByQuantizedMultiplier. Example:
    // shift -1 gives total_shift 32.
    const int total_shift = 31 - shifts[u];
    const int32_t scaled = total_shift > 0 && total_shift < 63
                               ? RequantizeByShift(x, multipliers[u], total_shift)
                               : MultiplyByQuantizedMultiplier(x, multipliers[u], shifts[u]);
    // The zero point is added in 64 bits, so an extreme zero point cannot overflow before the
    // clamp.
    value = int64_t{scaled} + zero_point;
    out[u] = static_cast<int32_t>(std::min<int64_t>(max, std::max<int64_t>(min, value)));
  }
}

}  // namespace baseline

void RequantizeRow(const int32_t* acc, int count, const int32_t* bias,
                   const int32_t* multipliers, const int32_t* shifts, int32_t zero_point,
                   int32_t min, int32_t max, int32_t* out) {
  if (base::ActiveInstructionSet() >= base::InstructionSet::kAvx2Fma) {
    avx2_fma::Requantize(acc, count, bias, multipliers, shifts, zero_point, min, max, out);
  } else {
    baseline::Requantize(acc, count, bias, multipliers, shifts, zero_point, min, max, out);
  }
}

namespace {

// The quad layout read by plain loops, for weights packed for AVX-VNNI and multiplied after the
// baseline was forced.
void PlainQuadProduct(const PackedWeights& weights, const int16_t* in, int batches,
                      int32_t* acc) {
  const int units = weights.units();
  const int depth = weights.depth();
  // This matches the panel size PackEightBit uses for step 4: the depth rounded up to a multiple
  // of 4, times 8 units.
  const int64_t panel_size = static_cast<int64_t>(kPanelUnits) * ((depth + 3) & ~3);
  for (int b = 0; b < batches; ++b) {
    // Input rows keep the pair stride the caller fills. Only the first depth values are read, so
    // the pad slot is never used here.
    const int16_t* x = in + static_cast<int64_t>(b) * weights.pair_depth();
    for (int u = 0; u < units; ++u) {
      const int8_t* panel = weights.int8s() + (u / kPanelUnits) * panel_size;
      uint32_t sum = 0;
      for (int k = 0; k < depth; ++k) {
        const int8_t w = panel[(static_cast<int64_t>(k / 4) * kPanelUnits + u % kPanelUnits) * 4 +
                               k % 4];
        // The sum is kept in uint32 so that overflow wraps modulo 2^32, giving the same results as
        // the other kernels.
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
  // Unlike the float product, acc is written rather than added to, so an empty depth sets every
  // row and unit to zero.
  if (weights.depth() <= 0) {
    std::fill(acc, acc + static_cast<int64_t>(batches) * weights.units(), 0);
    return;
  }
  const base::InstructionSet set = base::ActiveInstructionSet();
  // The layout recorded at packing decides first. Quad-packed weights go only to the AVX-VNNI
  // kernel or to the plain quad loop, never to the pair kernels.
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
    // The pair kernels take the number of depth pairs, pair_depth() / 2. For depth 5 that is 3,
    // and the sixth input value of each row is the padding zero.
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
