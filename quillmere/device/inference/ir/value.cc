/*
 * Implements `Value`: use-list queries, constant buffers, scalar reads and debug texts. A value
 * counts as constant only through the kConstant usage of its buffer. `MakeConstant` gives it such
 * a buffer by copying bytes into new host-local memory. The scalar reads (`ReadScalar`,
 * `AsScalarBool`, `AsScalarValue`) accept only constant values with one element. `IsLastUse`
 * compares positions through the owning block of the command it is given.
 */
#include "quillmere/device/inference/ir/value.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "quillmere/device/inference/allocator.h"
#include "quillmere/device/inference/ir/block.h"
#include "quillmere/device/inference/ir/command.h"
#include "quillmere/device/inference/tensor_util.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

// Any data type outside these five prints as "?" in the short debug text.
const char* ShortTypeText(DataType type) {
  switch (type) {
    case DataType::kBool:
      return "b";
    case DataType::kUint8:
      return "q8";
    case DataType::kInt16:
      return "q16";
    case DataType::kInt32:
      return "i32";
    case DataType::kFloat32:
      return "f32";
    default:
      return "?";
  }
}

// Copies `size` bytes into a new host-local constant buffer.
absl::StatusOr<std::shared_ptr<Buffer>> MakeConstantBuffer(const void* data, uint64_t size) {
  // Creating the buffer with kConstant usage is what makes `is_constant` true for the value;
  // access is read-only.
  return Allocator::host_local()->AllocateCopy(
      MemoryType::kHostLocal,
      BufferUsage::kConstant | BufferUsage::kTransfer | BufferUsage::kMapping |
          BufferUsage::kDispatch,
      MemoryAccess::kRead, data, size);
}

}  // namespace

template <typename T>
absl::StatusOr<ScalarValue> ReadToScalarValue(Buffer* buffer) {
  // Only `sizeof(T)` bytes at offset 0 are read, so for a multi-element buffer this yields just
  // the first element.
  uint8_t bytes[sizeof(T)];
  RETURN_IF_ERROR(buffer->ReadData(0, bytes, sizeof(T)));
  DataType type = DataType::kInvalid;
  // The branches depend only on `T`, and any type other than the first four is labelled kFloat32.
  if (std::is_same<T, bool>::value) {
    type = DataType::kBool;
  } else if (std::is_same<T, uint8_t>::value) {
    type = DataType::kUint8;
  } else if (std::is_same<T, int16_t>::value) {
    type = DataType::kInt16;
  } else if (std::is_same<T, int32_t>::value) {
    type = DataType::kInt32;
  } else {
    type = DataType::kFloat32;
  }
  return ScalarValue::FromBytes(type, absl::MakeConstSpan(bytes, sizeof(T)));
}

// The template is defined in this file, so only these five explicit instantiations can be used
// elsewhere.
template absl::StatusOr<ScalarValue> ReadToScalarValue<bool>(Buffer* buffer);
template absl::StatusOr<ScalarValue> ReadToScalarValue<uint8_t>(Buffer* buffer);
template absl::StatusOr<ScalarValue> ReadToScalarValue<int16_t>(Buffer* buffer);
template absl::StatusOr<ScalarValue> ReadToScalarValue<int32_t>(Buffer* buffer);
template absl::StatusOr<ScalarValue> ReadToScalarValue<float>(Buffer* buffer);

Value::Value(int32_t ordinal, TensorAttr attr) : ordinal_(ordinal), attr_(std::move(attr)) {}

Value::~Value() {
  buffer_.reset();
  uses_.clear();
}

bool Value::IsLastUse(Command* command) const {
  for (Value::Use* use : uses_) {
    // Uses by `command` itself are skipped, so a command that reads the value through two inputs
    // can still be its last use.
    if (use->user == command) continue;
    // For example, with uses at block positions 3 and 7, asking for the command at 3 finds the
    // user at 7 after it and returns false, while asking for 7 returns true.
    if (command->block()->CompareCommandOrder(command, use->user) < 0) return false;
  }
  return true;
}

BufferUsage Value::ComputeBufferUsage() const {
  BufferUsage usage = static_cast<BufferUsage>(0);
  // Each use adds its command's flags, so a command using the value twice contributes once in
  // effect.
  for (Value::Use* use : uses_) usage |= use->user->buffer_usage();
  return usage;
}

absl::Status Value::MakeBuffer(std::shared_ptr<Buffer> buffer) {
  buffer_ = std::move(buffer);
  return absl::OkStatus();
}

// A value with no buffer yet is never constant, whatever its later buffer will be.
bool Value::is_constant() const {
  return buffer_ != nullptr && AnyBitSet(buffer_->usage(), BufferUsage::kConstant);
}

bool Value::is_constant_true() const {
  absl::StatusOr<bool> value = AsScalarBool();
  // Every failure, such as not constant, more than one element or a type other than bool, makes
  // this false.
  return value.ok() && *value;
}

absl::Status Value::ReadScalar(DataType type, void* out) const {
  if (!is_constant()) {
    return util::FailedPreconditionErrorBuilder()
           << "Value is not constant or does not yet have a buffer assigned: " << DebugString();
  }
  if (attr_.shape.element_count() != 1) {
    return util::FailedPreconditionErrorBuilder()
           << "Value is non-scalar: " << DebugStringShort();
  }
  // No conversion is done: reading an int32 value as kFloat32 fails here.
  if (type != attr_.type) {
    return util::UnimplementedErrorBuilder()
           << "Implicit conversion from " << DataTypeString(attr_.type) << " to "
           << DataTypeString(type) << " not yet implemented";
  }
  // `out` must hold `DataTypeSize(type)` bytes; the element is read from offset 0.
  RETURN_IF_ERROR(buffer_->ReadData(0, out, DataTypeSize(type)));
  return absl::OkStatus();
}

absl::StatusOr<bool> Value::AsScalarBool() const {
  uint8_t byte = 0;
  RETURN_IF_ERROR(ReadScalar(DataType::kBool, &byte));
  // Any nonzero byte reads as true.
  return byte != 0;
}

absl::StatusOr<ScalarValue> Value::AsScalarValue() const {
  if (!is_constant()) {
    return util::FailedPreconditionErrorBuilder()
           << "Value is not constant or does not yet have a buffer assigned: " << DebugString();
  }
  if (attr_.shape.element_count() != 1) {
    return util::FailedPreconditionErrorBuilder()
           << "Value is non-scalar: " << DebugStringShort();
  }
  // The value's own type picks the instantiation, so the scalar keeps that type.
  switch (attr_.type) {
    case DataType::kBool:
      return ReadToScalarValue<bool>(buffer_.get());
    case DataType::kUint8:
      return ReadToScalarValue<uint8_t>(buffer_.get());
    case DataType::kInt16:
      return ReadToScalarValue<int16_t>(buffer_.get());
    case DataType::kInt32:
      return ReadToScalarValue<int32_t>(buffer_.get());
    case DataType::kFloat32:
      return ReadToScalarValue<float>(buffer_.get());
    default:
      return util::InvalidArgumentErrorBuilder() << "Invalid data type";
  }
}

absl::Status Value::MakeConstant(const ScalarValue& scalar) {
  absl::Span<const uint8_t> bytes = scalar.GetSpan();
  ASSIGN_OR_RETURN(buffer_, MakeConstantBuffer(bytes.data(), bytes.size()));
  return absl::OkStatus();
}

absl::Status Value::MakeConstant(const ArrayValue& array) {
  const uint8_t* data = nullptr;
  size_t size = 0;
  // The array's contents are taken as a byte pointer and size, which are copied into the new
  // buffer.
  GetArrayValue(array, &data, &size);
  ASSIGN_OR_RETURN(buffer_, MakeConstantBuffer(data, size));
  return absl::OkStatus();
}

bool Value::AreBuffersIdentical(const Value* a, const Value* b) {
  // Both values must be non-null; only their buffers are compared.
  return AreBuffersIdentical(a->buffer_.get(), b->buffer_.get());
}

bool Value::AreBuffersIdentical(Buffer* a, Buffer* b) {
  if (a == nullptr || b == nullptr) return false;
  return Buffer::TestOverlap(a, 0, kWholeBuffer, b, 0, kWholeBuffer) == 2;
}

std::string Value::DebugStringShort() const {
  // The stream writes into `text`, so the ordinal and type text follow the "%c" or "%v" prefix.
  std::string text = is_constant() ? "%c" : "%v";
  NUVIOx_strings::OStringStream stream(&text);
  stream << ordinal_ << "." << ShortTypeText(attr_.type);
  return text;
}

std::string Value::DebugString() const {
  std::string text = DebugStringShort();
  text += " {";
  text += attr_.DebugStringShort();
  text += "}";
  if (buffer_ != nullptr) {
    text += " ";
    text += buffer_->DebugString();
  }
  // `is_constant` implies a buffer, so the summary always has one to read; it shows at most 32
  // elements.
  if (is_constant()) {
    text += " = ";
    text += SummarizeBuffer(attr_.type, attr_.shape, buffer_.get(), 32);
  }
  return text;
}

void Value::SerializeDebugJson(NUVIOx_strings::OStringStream* stream) const {
  *stream << "{\"ordinal\": " << ordinal_ << ", \"attr\": ";
  attr_.SerializeDebugJson(*stream);
  if (buffer_ != nullptr) {
    *stream << ", \"buffer\": ";
    buffer_->SerializeDebugJson(stream);
  }
  *stream << "}";
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
