// `ScalarValue`: one typed element, used to fill buffers and as a constant.
//
// The value is quantized into its type when made (`ScalarValue(type, quantization, real)`) and
// kept as the element's bytes: one for bool and uint8, two for int16, four for int32 and
// float32, in four zero-filled bytes, so that equality and the byte view compare exactly.
//
//   ScalarValue v(DataType::kUint8, QuantizationParams(10, 0.5), 2.25f);  // 2.25/0.5+10 -> 15
//   v.DebugString();  // "u8_15"
#ifndef QUILLMERE_DEVICE_INFERENCE_SCALAR_VALUE_H_
#define QUILLMERE_DEVICE_INFERENCE_SCALAR_VALUE_H_

#include <cstdint>
#include <ostream>
#include <string>

#include "absl/types/span.h"
#include "quillmere/device/inference/data_type.h"
#include "quillmere/device/inference/quantization_params.h"

namespace quillmere {
namespace device {
namespace inference {

class ScalarValue {
 public:
  // `value` in `type`: bool is `value != 0`; the integer types take value / scale + zero point
  // (value itself when unquantized), rounded half away from zero and saturated (NaN gives 0);
  // float32 takes the same real without rounding. Type 0 is a programming error (fatal); the
  // unused codes 2, 5 and 7 give a zero value.
  ScalarValue(DataType type, const QuantizationParams& quantization, float value);

  // The element whose bytes are `bytes` (at most four are taken; the rest stay zero), with no
  // conversion: how a stored element is read back. Type 0 is a programming error (fatal).
  static ScalarValue FromBytes(DataType type, absl::Span<const uint8_t> bytes);

  DataType type() const { return type_; }

  // Same type and the same four bytes.
  static bool Equal(const ScalarValue& a, const ScalarValue& b);

  // Whether the value is zero (negative zero counts for float32). Fatal for type 0.
  bool is_binary_zero() const;

  // The element's bytes: 1 for bool and uint8, 2 for int16, 4 for int32 and float32, empty for
  // the unused codes 2, 5 and 7. Fatal for type 0.
  absl::Span<const uint8_t> GetSpan() const;

  // "true"/"false", "u8_<n>", "i16_<n>", "i32_<n>", "f32_<value with six decimals>", or
  // "(unknown)".
  std::string DebugString() const;

 private:
  template <typename T>
  T Get() const;
  template <typename T>
  void Set(T value);

  DataType type_;
  alignas(4) uint8_t storage_[4];
};

// Writes `value.DebugString()`.
std::ostream& operator<<(std::ostream& os, const ScalarValue& value);

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_SCALAR_VALUE_H_
