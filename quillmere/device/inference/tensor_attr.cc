/*
 * Implements the value operations of TensorAttr: reading attributes from a pipeline file table,
 * text forms for messages and debug output, byte offsets of elements, and checked derivations by
 * bitcast, cast and reshape. Each derivation is a const method that builds a new TensorAttr from
 * the kept fields and the replaced ones. Equal compares all three fields. CheckTensorCompatibility
 * ignores the shape and compares quantization parameters only when both sides are quantized.
 */
#include "quillmere/device/inference/tensor_attr.h"

#include <cstdint>
#include <string>

#include "absl/strings/str_join.h"
#include "util/task/status_builder.h"

namespace quillmere {
namespace device {
namespace inference {

TensorAttr::TensorAttr(const TensorAttrDef* def) {
  // An edge may leave its attribute table out; that reads like a table with no fields.
  if (def == nullptr) return;
  type = static_cast<DataType>(def->data_type());
  shape = Shape(def->shape());
  quantization = QuantizationParams(def->quantization());
}

// Only the -1 marker makes a shape incomplete. A rank-0 shape runs no iterations and is complete,
// and a zero dimension such as [4,0] is complete too.
bool TensorAttr::is_shape_complete() const {
  for (int dim : shape) {
    if (dim == -1) return false;
  }
  return true;
}

std::string TensorAttr::DebugStringShort() const {
  return std::string(DataTypeString(type)) + " " + shape.DebugString();
}

void TensorAttr::SerializeDebugJson(std::ostream& stream) const {
  stream << "{\"dataType\": \"" << DataTypeString(type) << "\", \"shape\": "
         << shape.DebugString();
  if (quantization.is_quantized()) {
    stream << ", \"qparams\": {\"zeroPoint\": " << quantization.zero_point
           << ", \"scale\": " << quantization.scale << "}";
  }
  stream << "}";
}

// The offset is row-major: each index is multiplied by the product of the dimensions after it. For
// float32 [3,4,5], {1,2} gives 1*20 + 2*5 = 30 elements, which is 120 bytes. Fewer indices than
// the rank address the start of a sub-block.
absl::StatusOr<uint64_t> TensorAttr::CalculateOffset(absl::Span<const int> indices) const {
  if (indices.empty()) return 0;
  if (static_cast<int>(indices.size()) > shape.rank()) {
    return util::InvalidArgumentErrorBuilder()
           << "Indices [" << absl::StrJoin(indices, ",")
           << "] out of bounds of the rank of tensor " << DebugStringShort();
  }
  // Unsigned arithmetic: a shape read from a file may be large enough to wrap, which must not be
  // undefined behaviour; such offsets are then refused by the range checks of the buffer.
  uint64_t element = 0;
  for (size_t k = 0; k < indices.size(); ++k) {
    // A dimension of -1 refuses every index, since no index is both non-negative and below -1.
    if (indices[k] < 0 || indices[k] >= shape[k]) {
      return util::InvalidArgumentErrorBuilder()
             << "Indices[" << k << "]=" << indices[k] << " out of bounds of tensor "
             << DebugStringShort();
    }
    uint64_t stride = 1;
    for (int d = static_cast<int>(k) + 1; d < shape.rank(); ++d) {
      stride *= static_cast<uint64_t>(static_cast<int64_t>(shape[d]));
    }
    element += static_cast<uint64_t>(indices[k]) * stride;
  }
  return element * DataTypeSize(type);
}

absl::StatusOr<TensorAttr> TensorAttr::AsBitcast(DataType new_type,
                                                 QuantizationParams new_quantization) const {
  const uint64_t old_size = DataTypeSize(type);
  const uint64_t new_size = DataTypeSize(new_type);
  // Only the element size must agree. uint8 to int16 is refused as 1->2, while int32 to float32
  // keeps four bytes and passes; the shape is kept unchanged.
  if (old_size != new_size) {
    return util::InvalidArgumentErrorBuilder()
           << "Bitcasting from " << DataTypeString(type) << " to " << DataTypeString(new_type)
           << " would change element size (" << old_size << "->" << new_size << ")";
  }
  return TensorAttr(new_type, shape, new_quantization);
}

TensorAttr TensorAttr::AsCast(DataType new_type, QuantizationParams new_quantization) const {
  // Unlike AsBitcast, the element size may change here, so a buffer laid out for the old
  // attributes need not fit the new ones byte for byte.
  return TensorAttr(new_type, shape, new_quantization);
}

absl::StatusOr<TensorAttr> TensorAttr::AsReshape(Shape new_shape) const {
  // Only element counts are compared, so [2,3] may become [3,2] or [6,1] but not [5]; type and
  // quantization carry over.
  if (shape.element_count() != new_shape.element_count()) {
    return util::InvalidArgumentErrorBuilder() << "Reshaping from " << shape.DebugString()
                                               << " to " << new_shape.DebugString()
                                               << " changes buffer size";
  }
  return TensorAttr(type, new_shape, quantization);
}

bool TensorAttr::Equal(const TensorAttr& a, const TensorAttr& b) {
  // Quantization is compared even when both attributes are unquantized, which
  // CheckTensorCompatibility below does not do.
  return a.type == b.type && a.shape == b.shape &&
         QuantizationParams::Equal(a.quantization, b.quantization);
}

absl::Status CheckTensorCompatibility(const TensorAttr& a, const TensorAttr& b) {
  if (a.type != b.type) {
    return util::InvalidArgumentErrorBuilder() << "Tensors differ in data type; "
                                               << a.DebugStringShort()
                                               << " != " << b.DebugStringShort();
  }
  // The mode is checked before the parameters so that a quantized/unquantized pair gets its own
  // message. Parameters of two unquantized attributes are never compared.
  if (a.quantization.is_quantized() != b.quantization.is_quantized()) {
    return util::InvalidArgumentErrorBuilder() << "Tensors differ in quantization mode; "
                                               << a.DebugStringShort()
                                               << " != " << b.DebugStringShort();
  }
  if (a.quantization.is_quantized() &&
      !QuantizationParams::Equal(a.quantization, b.quantization)) {
    return util::InvalidArgumentErrorBuilder()
           << "Tensors differ in quantization parameters; " << a.DebugStringShort() << " ("
           << a.quantization.DebugString() << ") != " << b.DebugStringShort() << " ("
           << b.quantization.DebugString() << ")";
  }
  return absl::OkStatus();
}

std::ostream& operator<<(std::ostream& os, const TensorAttr& attr) {
  return os << attr.DebugStringShort();
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
