// The 8-bit product for processors with AVX-VNNI. Only this file is compiled with -mavxvnni;
// packed_product.cc calls it only when base::ActiveInstructionSet() says the processor has it.
//
// One 8-bit dot-product instruction multiplies 4 unsigned input bytes by 4 signed weights per
// unit and adds the sum to the unit's 32-bit total (4 products per lane, twice the 16-bit
// multiply-add). The weights are packed in quads for it; the 16-bit input rows are moved into
// unsigned bytes by adding a per-row offset c (the row's minimum negated), and c times each
// unit's weight sum is subtracted afterwards. Rows spanning more than 255 are split into a low
// and a high byte, each run through the product (high weighted by 256). All sums wrap modulo 2^32,
// so the result equals the 16-bit products' bit for bit.

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "tensorflow/lite/kernels/packed_product.h"

namespace tflite {
namespace ops {
namespace builtin {
namespace avx_vnni {
namespace {

// The float kernels of the shared text are built by the AVX2 unit; these only let it compile.
using F = __m256;
inline F FZero() { return _mm256_setzero_ps(); }
inline F FLoad(const float* p) { return _mm256_loadu_ps(p); }
inline F FBroadcast(const float* p) { return _mm256_broadcast_ss(p); }
inline F FMulAdd(F w, F x, F acc) { return _mm256_fmadd_ps(w, x, acc); }
inline void FStore(float* p, F v) { _mm256_storeu_ps(p, v); }

using I = __m256i;
using IInput = uint8_t;
constexpr int kIntStep = 4;
inline I IZero() { return _mm256_setzero_si256(); }
inline I ILoad(const int8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline I IBroadcast(const uint8_t* p) {
  int32_t quad;
  std::memcpy(&quad, p, sizeof(quad));
  return _mm256_set1_epi32(quad);
}
inline I IMulAdd(I acc, I w, I x) { return _mm256_dpbusd_avx_epi32(acc, x, w); }
inline void IStore(int32_t* p, I v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// As the AVX2 unit: weights need no widening here, so they are read straight from memory.
constexpr int kEightPanelRows = 1;
constexpr int kFourPanelRows = 2;
constexpr int kTwoPanelRows = 6;
constexpr int kOnePanelRows = 8;
constexpr int kBlockRows = 6;
constexpr int kDepthSlice = 256;
constexpr int kBlockPanels = 2;

#include "tensorflow/lite/kernels/product_kernels.inc"

// Scratch of one thread's products: the byte rows and the high bytes' sums.
struct Scratch {
  std::vector<uint8_t> low;
  std::vector<uint8_t> high;
  std::vector<int32_t> offsets;
  std::vector<int32_t> high_sums;
};

}  // namespace

void Int8Product(const int8_t* panels, const int32_t* unit_sums, int units, int depth,
                 const int16_t* in, int64_t in_stride, int batches, int32_t* acc) {
  thread_local Scratch scratch;
  const int quads = (depth + 3) / 4;
  const int64_t stride = 4 * static_cast<int64_t>(quads);
  scratch.offsets.resize(batches);
  bool wide = false;
  for (int b = 0; b < batches; ++b) {
    const int16_t* x = in + b * in_stride;
    int16_t low = x[0], high = x[0];  // plain loops: they vectorise
    for (int k = 1; k < depth; ++k) {
      low = std::min(low, x[k]);
      high = std::max(high, x[k]);
    }
    scratch.offsets[b] = -int32_t{low};
    wide = wide || int32_t{high} - low > 255;
  }
  const size_t bytes = static_cast<size_t>(batches) * stride;
  scratch.low.assign(bytes, 0);
  if (wide) scratch.high.assign(bytes, 0);
  for (int b = 0; b < batches; ++b) {
    const int16_t* x = in + b * in_stride;
    uint8_t* low = scratch.low.data() + b * stride;
    const int32_t offset = scratch.offsets[b];
    if (!wide) {
      for (int k = 0; k < depth; ++k) low[k] = static_cast<uint8_t>(x[k] + offset);
      continue;
    }
    uint8_t* high = scratch.high.data() + b * stride;
    for (int k = 0; k < depth; ++k) {
      const uint32_t value = static_cast<uint32_t>(x[k] + offset);  // 0 to 65535
      low[k] = static_cast<uint8_t>(value);
      high[k] = static_cast<uint8_t>(value >> 8);
    }
  }
  Int8ProductImpl(panels, units, quads, scratch.low.data(), batches, acc);
  if (wide) {
    scratch.high_sums.resize(static_cast<size_t>(batches) * units);
    Int8ProductImpl(panels, units, quads, scratch.high.data(), batches, scratch.high_sums.data());
  }
  for (int b = 0; b < batches; ++b) {
    const uint32_t offset = static_cast<uint32_t>(scratch.offsets[b]);
    uint32_t* row = reinterpret_cast<uint32_t*>(acc + static_cast<int64_t>(b) * units);
    if (wide) {
      const int32_t* high = scratch.high_sums.data() + static_cast<int64_t>(b) * units;
      for (int u = 0; u < units; ++u) row[u] += static_cast<uint32_t>(high[u]) << 8;
    }
    for (int u = 0; u < units; ++u) row[u] -= offset * static_cast<uint32_t>(unit_sums[u]);
  }
}

}  // namespace avx_vnni
}  // namespace builtin
}  // namespace ops
}  // namespace tflite
