// Weight matrices packed once into the layout the matrix products read, and the products over
// them. FULLY_CONNECTED, BATCH_MATMUL and UNIDIRECTIONAL_SEQUENCE_LSTM pack a constant weight
// operand when they are prepared and keep the copy for every Invoke; other weights are packed
// on each call into the kernel's own PackedWeights.
//
// The layout groups output units in panels of 8: float panels hold, for each depth position k,
// the 8 units' weights side by side; 8-bit panels hold, for each pair of depth positions, the 8
// units' two weights side by side (the pair a 16-bit multiply-add sums), or, when packed while
// the AVX-VNNI products are active, each quad of depth positions (the four an 8-bit dot product
// sums). Depth and units are padded with zeros to whole steps and panels. One product streams
// each panel once for a block of up to 8 input rows, so with few rows (a decoder step) the
// weights are read once per call.
//
// The products run on the instruction set base::ActiveInstructionSet() names, through
// translation units compiled for it; the integer products give the same result on every path
// (sums wrap modulo 2^32), the float products agree within rounding. 8-bit weights packed in
// quads are read by the AVX-VNNI product, or by a plain loop if the baseline was forced after
// they were packed.
//
// Not thread-safe: a PackedWeights is written by Pack and read by the products of one kernel.

#ifndef TENSORFLOW_LITE_KERNELS_PACKED_PRODUCT_H_
#define TENSORFLOW_LITE_KERNELS_PACKED_PRODUCT_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tflite {
namespace ops {
namespace builtin {

// Units per panel.
constexpr int kPanelUnits = 8;

// Where the weight of unit u at depth position k is: data[u * unit_stride + k * depth_stride].
template <typename T>
struct WeightSource {
  const T* data;
  int64_t unit_stride;
  int64_t depth_stride;
};

class PackedWeights {
 public:
  // Packs float32 weights of `units` x `depth`.
  void Pack(WeightSource<float> source, int units, int depth);
  // Packs 8-bit weights as signed values: uint8 values are moved into int8 by flipping the sign
  // bit (v - 128), so their zero points move by -128 as well.
  void Pack(WeightSource<int8_t> source, int units, int depth);
  void Pack(WeightSource<uint8_t> source, int units, int depth);

  bool is_float() const { return is_float_; }
  int units() const { return units_; }
  int depth() const { return depth_; }
  int panels() const { return (units_ + kPanelUnits - 1) / kPanelUnits; }
  // Depth of the 16-bit input rows of PackedInt8Product (whole pairs).
  int pair_depth() const { return (depth_ + 1) & ~1; }
  // Depth positions per step of the 8-bit layout: 2 (pairs) or 4 (quads).
  int int8_step() const { return int8_step_; }
  const float* floats() const { return floats_.data(); }
  const int8_t* int8s() const { return int8s_.data(); }
  // Per unit, the sum of its 8-bit weights (quad layout only).
  const int32_t* unit_sums() const { return unit_sums_.data(); }
  // Bytes the packed copy holds.
  size_t bytes() const {
    return floats_.capacity() * sizeof(float) + int8s_.capacity() +
           unit_sums_.capacity() * sizeof(int32_t);
  }

 private:
  template <typename T>
  void PackEightBit(WeightSource<T> source, int units, int depth, uint8_t flip);

  bool is_float_ = false;
  int units_ = 0;
  int depth_ = 0;
  int int8_step_ = 2;
  std::vector<float> floats_;
  std::vector<int8_t> int8s_;
  std::vector<int32_t> unit_sums_;
};

// out[b, u] += sum_k in[b, k] * w[u, k] for float weights; `in` is row-major [batches, depth].
void PackedFloatProduct(const PackedWeights& weights, const float* in, int batches, float* out);

// acc[b, u] = sum_k in[b, k] * w[u, k] for 8-bit weights, wrapping modulo 2^32. `in` holds
// `batches` rows of weights.pair_depth() int16 values (the padding zero).
void PackedInt8Product(const PackedWeights& weights, const int16_t* in, int batches,
                       int32_t* acc);

// out[u] = clamp(MultiplyByQuantizedMultiplier(acc[u] + bias[u] saturated to int32,
// multipliers[u], shifts[u]) + zero_point, min, max) for u < count, on every path exactly.
// `bias` may be null; `out` may be `acc`.
void RequantizeRow(const int32_t* acc, int count, const int32_t* bias,
                   const int32_t* multipliers, const int32_t* shifts, int32_t zero_point,
                   int32_t min, int32_t max, int32_t* out);

// The per-instruction-set kernels behind the products; each namespace is one translation unit
// compiled for that set. `panels` is the packed data, `units` and `depth` the matrix size
// (`pairs`: depth pairs of the 8-bit layout; its input rows hold 2 * pairs values).
namespace baseline {
// RequantizeRow in plain code; the wider paths use it for what they leave.
void Requantize(const int32_t* acc, int count, const int32_t* bias, const int32_t* multipliers,
                const int32_t* shifts, int32_t zero_point, int32_t min, int32_t max,
                int32_t* out);
void FloatProduct(const float* panels, int units, int depth, const float* in, int batches,
                  float* out);
void Int8Product(const int8_t* panels, int units, int pairs, const int16_t* in,
                 int batches, int32_t* acc);
}  // namespace baseline
namespace avx2_fma {
void FloatProduct(const float* panels, int units, int depth, const float* in, int batches,
                  float* out);
void Int8Product(const int8_t* panels, int units, int pairs, const int16_t* in,
                 int batches, int32_t* acc);
void Requantize(const int32_t* acc, int count, const int32_t* bias, const int32_t* multipliers,
                const int32_t* shifts, int32_t zero_point, int32_t min, int32_t max,
                int32_t* out);
}  // namespace avx2_fma
namespace avx_vnni {
// The product over quad-packed weights: `in` holds `batches` rows `in_stride` apart, of which
// the first `depth` values are read.
void Int8Product(const int8_t* panels, const int32_t* unit_sums, int units, int depth,
                 const int16_t* in, int64_t in_stride, int batches, int32_t* acc);
}  // namespace avx_vnni

}  // namespace builtin
}  // namespace ops
}  // namespace tflite

#endif  // TENSORFLOW_LITE_KERNELS_PACKED_PRODUCT_H_
