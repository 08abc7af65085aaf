/*
 * Implements ScalarValue, one element of a DataType held in zero-initialised raw storage. It is
 * built either by quantising a float into the type or by copying raw bytes. Get and Set move
 * values with memcpy. Equality compares the type and every storage byte, so it is bitwise: float
 * +0.0 and -0.0 differ.
 */
#include "quillmere/device/inference/scalar_value.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "absl/log/check.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

// Rounds half away from zero and saturates to [low, high]; NaN gives 0. `high_bound` is the
// first value above the range (256 for uint8), compared before any conversion.
template <typename T>
T RoundAndSaturate(float x, double low, double high_bound, T high) {
  // NaN stores 0.
  if (std::isnan(x)) return 0;
  const double rounded = std::round(static_cast<double>(x));
  // Bounds are compared in double before any cast, so an out-of-range value never reaches the
  // integer conversion. For uint8, 255.6 rounds to 256, which is at least 256, so 255 is stored.
  if (rounded >= high_bound) return high;
  if (rounded < low) return static_cast<T>(low);
  return static_cast<T>(rounded);
}

}  // namespace

template <typename T>
T ScalarValue::Get() const {
  T value;
  // Only the first sizeof(T) bytes of storage are read.
  std::memcpy(&value, storage_, sizeof(T));
  return value;
}

template <typename T>
void ScalarValue::Set(T value) {
  std::memcpy(storage_, &value, sizeof(T));
}

ScalarValue ScalarValue::FromBytes(DataType type, absl::Span<const uint8_t> bytes) {
  ScalarValue scalar(type, QuantizationParams(), 0.0f);
  // Shorter input leaves the remaining bytes zero, and longer input is cut to the storage size;
  // the length is not checked against the type.
  std::memcpy(scalar.storage_, bytes.data(), std::min<size_t>(bytes.size(), sizeof(storage_)));
  return scalar;
}

ScalarValue::ScalarValue(DataType type, const QuantizationParams& quantization, float value)
    : type_(type), storage_{0, 0, 0, 0} {
  CHECK(type != DataType::kInvalid) << "Invalid type given to QuantizeTo()";
  if (type == DataType::kBool) {
    // Bool ignores quantization; any non-zero value, NaN included, stores 1.
    Set<uint8_t>(value != 0 ? 1 : 0);
    return;
  }
  float x = value;
  // The value is quantised in double and rounded to float before integer rounding. For uint8 with
  // zero point 10 and scale 0.5, 3.0 becomes 16.
  if (quantization.scale != 0) {
    x = static_cast<float>(static_cast<double>(value) / quantization.scale +
                           static_cast<double>(quantization.zero_point));
  }
  switch (type) {
    case DataType::kFloat32:
      Set<float>(x);
      break;
    case DataType::kUint8:
      Set<uint8_t>(RoundAndSaturate<uint8_t>(x, 0, 256.0, 255));
      break;
    case DataType::kInt16:
      Set<int16_t>(RoundAndSaturate<int16_t>(x, -32768.0, 32768.0, 32767));
      break;
    case DataType::kInt32:
      Set<int32_t>(RoundAndSaturate<int32_t>(x, -2147483648.0, 2147483648.0, 2147483647));
      break;
    default:
      // Holes in the numbering: nothing produces them, and the value stays zero.
      break;
  }
}

bool ScalarValue::Equal(const ScalarValue& a, const ScalarValue& b) {
  // Every storage byte is compared, including bytes past the type's size.
  return a.type_ == b.type_ && std::memcmp(a.storage_, b.storage_, sizeof(a.storage_)) == 0;
}

bool ScalarValue::is_binary_zero() const {
  CHECK(type_ != DataType::kInvalid) << "Invalid data type";
  // Floats compare by value, so -0.0 counts as zero; other types read the first four bytes as one
  // word.
  if (type_ == DataType::kFloat32) return Get<float>() == 0.0f;
  return Get<uint32_t>() == 0;
}

absl::Span<const uint8_t> ScalarValue::GetSpan() const {
  CHECK(type_ != DataType::kInvalid) << "Invalid data type";
  // The span covers the type's size from the start of storage.
  if (!IsValidDataType(type_)) return absl::Span<const uint8_t>(storage_, 0);
  return absl::Span<const uint8_t>(storage_, DataTypeSize(type_));
}

std::string ScalarValue::DebugString() const {
  switch (type_) {
    case DataType::kBool:
      return Get<uint8_t>() != 0 ? "true" : "false";
    case DataType::kUint8:
      return absl::StrCat("u8_", Get<uint8_t>());
    case DataType::kInt16:
      return absl::StrCat("i16_", Get<int16_t>());
    case DataType::kInt32:
      return absl::StrCat("i32_", Get<int32_t>());
    case DataType::kFloat32:
      // %f prints six decimals, so 1.5 becomes "f32_1.500000".
      return absl::StrFormat("f32_%f", Get<float>());
    default:
      return "(unknown)";
  }
}

std::ostream& operator<<(std::ostream& os, const ScalarValue& value) {
  return os << value.DebugString();
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
