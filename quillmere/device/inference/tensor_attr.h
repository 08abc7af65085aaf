// `TensorAttr`: the complete layout of a tensor: element type, shape and quantization.
//
// A plain value; equal attributes describe interchangeable buffers. Attributes are read from the
// `TensorAttrDef` tables of pipeline files and derived from each other by bitcasts, casts and
// reshapes, which check what they must keep.
//
//   TensorAttr attr(DataType::kFloat32, {3, 4, 5});
//   attr.DebugStringShort();             // "float32 [3,4,5]"
//   attr.CalculateOffset({1, 2}).value() // 120: element 30, four bytes each
#ifndef QUILLMERE_DEVICE_INFERENCE_TENSOR_ATTR_H_
#define QUILLMERE_DEVICE_INFERENCE_TENSOR_ATTR_H_

#include <cstdint>
#include <ostream>
#include <string>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/types/span.h"
#include "quillmere/device/inference/data_type.h"
#include "quillmere/device/inference/pipeline_generated.h"
#include "quillmere/device/inference/quantization_params.h"
#include "quillmere/device/inference/shape.h"

namespace quillmere {
namespace device {
namespace inference {

struct TensorAttr {
  TensorAttr() = default;
  TensorAttr(DataType type, Shape shape, QuantizationParams quantization = QuantizationParams())
      : type(type), shape(shape), quantization(quantization) {}
  // The fields of a pipeline file's table: absent fields (or a null table) read as type 0,
  // rank 0 and unquantized.
  // The type is copied as stored, valid or not; see `Shape` for shapes of more than six entries.
  explicit TensorAttr(const TensorAttrDef* def);

  // True for rank 0, otherwise when no dimension is -1.
  bool is_shape_complete() const;

  // The type text, a space and the shape text: "float32 [1,16]".
  std::string DebugStringShort() const;

  // Appends {"dataType": "<type>", "shape": <shape>} with a third member
  // "qparams": {"zeroPoint": <z>, "scale": <s>} when quantized.
  void SerializeDebugJson(std::ostream& stream) const;

  // The byte offset of the element (or sub-block, for fewer indices than the rank) at `indices`.
  // No indices give 0. More indices than the rank, any index for rank 0, and an index outside
  // [0, dimension) fail with INVALID_ARGUMENT.
  absl::StatusOr<uint64_t> CalculateOffset(absl::Span<const int> indices) const;

  // The same shape under another type and quantization; the element size must not change.
  absl::StatusOr<TensorAttr> AsBitcast(DataType new_type, QuantizationParams new_quantization) const;
  // The same shape under another type and quantization.
  TensorAttr AsCast(DataType new_type, QuantizationParams new_quantization) const;
  // The same type and quantization under another shape of the same element count.
  absl::StatusOr<TensorAttr> AsReshape(Shape new_shape) const;

  // Same type, same dimensions and `QuantizationParams::Equal`.
  static bool Equal(const TensorAttr& a, const TensorAttr& b);

  DataType type = DataType::kInvalid;
  Shape shape;
  QuantizationParams quantization;
};

// Whether buffers of `a` and `b` hold the same kind of elements (shapes are not compared):
// INVALID_ARGUMENT when the types differ, when one is quantized and the other not, or when both
// are quantized differently.
absl::Status CheckTensorCompatibility(const TensorAttr& a, const TensorAttr& b);

// Writes `attr.DebugStringShort()`.
std::ostream& operator<<(std::ostream& os, const TensorAttr& attr);

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_TENSOR_ATTR_H_
