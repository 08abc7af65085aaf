// The three quantisation kernels under every change of quantisation in the engine.
//
// Each kernel walks a source and a destination span element by element; the element types are
// any of bool, uint8_t, int16_t, int32_t and float. A quantised element q stands for the real
// value scale * (q - zero_point); the callers (tensor_util.h) pick the kernel by which sides are
// quantised, so no kernel ever sees a scale of 0 on a quantised side.
//
//   QuantizeBuffer<float, uint8_t>(floats, QuantizationParams(10, 0.5), bytes);
//
// Arithmetic, fixed because stored models depend on it:
// - the real value of a source element is formed as an integer difference (a single-precision one
//   for float sources) widened to double and multiplied by the scale in double precision;
// - `QuantizeBuffer` computes x * (1 / scale) + zero_point as one double fused multiply-add;
//   `RequantizeBuffer` divides the real value by the destination scale and adds the zero point;
// - the result is rounded to single precision, then stored: bool is `!= 0` (NaN gives 1); the
//   integer types round halves away from zero, saturate, and take NaN to 0; float is stored as is.
// `DequantizeBuffer` stores the real value: bool `!= 0`, integers truncated toward zero
// (saturating, NaN to 0), float rounded to single precision.
//
// The spans must have equal lengths (fatal otherwise). The kernels never fail and allocate
// nothing. Bool elements are read as their byte, so any non-zero byte counts as true.
#ifndef QUILLMERE_DEVICE_INFERENCE_QUANTIZATION_UTIL_H_
#define QUILLMERE_DEVICE_INFERENCE_QUANTIZATION_UTIL_H_

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "absl/log/check.h"
#include "absl/types/span.h"
#include "quillmere/device/inference/quantization_params.h"

namespace quillmere {
namespace device {
namespace inference {
namespace quantization_internal {

// An element read as a number: bool through its byte (0 or 1), the others as themselves.
template <typename T>
inline auto LoadElement(const T& element) {
  if constexpr (std::is_same_v<T, bool>) {
    return static_cast<uint32_t>(*reinterpret_cast<const uint8_t*>(&element) != 0);
  } else {
    return element;
  }
}

// x - zero_point, widened to double: integer arithmetic (64-bit, so that an int32 difference
// cannot overflow) for integer sources, single precision for float sources.
template <typename T>
inline double Difference(const T& element, int32_t zero_point) {
  const auto x = LoadElement(element);
  if constexpr (std::is_same_v<T, float>) {
    return static_cast<double>(x - static_cast<float>(zero_point));
  } else {
    return static_cast<double>(static_cast<int64_t>(x) - static_cast<int64_t>(zero_point));
  }
}

// Rounds half away from zero in single precision and saturates to T; NaN gives 0.
template <typename T>
inline T RoundToInteger(float f) {
  if (std::isnan(f)) return 0;
  const float r = std::round(f);
  // The first value above T's range, exactly representable as a float (a power of two).
  constexpr float kAboveMax = static_cast<float>(std::numeric_limits<T>::max()) + 1.0f;
  constexpr float kMin = static_cast<float>(std::numeric_limits<T>::min());
  if (r >= kAboveMax) return std::numeric_limits<T>::max();
  if (r < kMin) return std::numeric_limits<T>::min();
  return static_cast<T>(r);
}

// The storing rule of quantisation and requantisation.
template <typename T>
inline void StoreQuantized(float f, T* out) {
  if constexpr (std::is_same_v<T, bool>) {
    *out = f != 0.0f;
  } else if constexpr (std::is_same_v<T, float>) {
    *out = f;
  } else {
    *out = RoundToInteger<T>(f);
  }
}

// Truncates toward zero and saturates to T; NaN gives 0.
template <typename T>
inline T TruncateToInteger(double real) {
  if (std::isnan(real)) return 0;
  constexpr double kMax = static_cast<double>(std::numeric_limits<T>::max());
  constexpr double kMin = static_cast<double>(std::numeric_limits<T>::min());
  const double truncated = std::trunc(real);
  if (truncated >= kMax) return std::numeric_limits<T>::max();
  if (truncated <= kMin) return std::numeric_limits<T>::min();
  return static_cast<T>(truncated);
}

// The storing rule of dequantisation.
template <typename T>
inline void StoreDequantized(double real, T* out) {
  if constexpr (std::is_same_v<T, bool>) {
    *out = real != 0.0;
  } else if constexpr (std::is_same_v<T, float>) {
    *out = static_cast<float>(real);
  } else {
    *out = TruncateToInteger<T>(real);
  }
}

}  // namespace quantization_internal

// Quantises plain values into `dst_params`: x / scale + zero_point, as x * (1 / scale) +
// zero_point in one fused multiply-add.
template <typename A, typename B>
void QuantizeBuffer(absl::Span<const A> src_data, const QuantizationParams& dst_params,
                    absl::Span<B> dst_data) {
  CHECK_EQ(src_data.size(), dst_data.size());
  const double reciprocal = 1.0 / dst_params.scale;
  const double zero_point = static_cast<double>(dst_params.zero_point);
  for (size_t i = 0; i < src_data.size(); ++i) {
    const double x = static_cast<double>(quantization_internal::LoadElement(src_data[i]));
    const double v = std::fma(x, reciprocal, zero_point);
    quantization_internal::StoreQuantized(static_cast<float>(v), &dst_data[i]);
  }
}

// Dequantises values of `src_params` into plain values.
template <typename A, typename B>
void DequantizeBuffer(const QuantizationParams& src_params, absl::Span<const A> src_data,
                      absl::Span<B> dst_data) {
  CHECK_EQ(src_data.size(), dst_data.size());
  for (size_t i = 0; i < src_data.size(); ++i) {
    const double real =
        src_params.scale * quantization_internal::Difference(src_data[i], src_params.zero_point);
    quantization_internal::StoreDequantized(real, &dst_data[i]);
  }
}

// Requantises values of `src_params` into `dst_params`.
template <typename A, typename B>
void RequantizeBuffer(const QuantizationParams& src_params, absl::Span<const A> src_data,
                      const QuantizationParams& dst_params, absl::Span<B> dst_data) {
  CHECK_EQ(src_data.size(), dst_data.size());
  const double zero_point = static_cast<double>(dst_params.zero_point);
  for (size_t i = 0; i < src_data.size(); ++i) {
    const double real =
        src_params.scale * quantization_internal::Difference(src_data[i], src_params.zero_point);
    const double v = real / dst_params.scale + zero_point;
    quantization_internal::StoreQuantized(static_cast<float>(v), &dst_data[i]);
  }
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_QUANTIZATION_UTIL_H_
