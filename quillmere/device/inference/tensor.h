// `Tensor`: a named host-side handle on typed data: a name for messages, the tensor's attributes
// (type, shape, quantisation) and a shared `Buffer` holding the elements densely from byte 0.
//
//   ASSIGN_OR_RETURN(std::unique_ptr<Tensor> t,
//                    Tensor::Allocate(DataType::kUint8, {2, 3}, QuantizationParams(10, 0.5)));
//   RETURN_IF_ERROR(t->WriteQuantized(floats));        // six floats, quantised
//   RETURN_IF_ERROR(t->ReadDequantized(&back, 0));     // and back
//
// Offsets and lengths count elements; every change of type or quantisation goes through
// tensor_util.h. The name, attributes and buffer pointer are fixed at construction; operations
// change only the buffer's contents. Errors are INVALID_ARGUMENT with the texts documented on each
// operation; failures of the buffer (mapping, ranges, reads, writes) and of the conversion are
// passed on. A failed conversion may have written part of the destination range.
//
// A tensor has no lock: the caller serialises operations on it and on tensors sharing its buffer.
#ifndef QUILLMERE_DEVICE_INFERENCE_TENSOR_H_
#define QUILLMERE_DEVICE_INFERENCE_TENSOR_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "quillmere/device/inference/buffer.h"
#include "quillmere/device/inference/data_type.h"
#include "quillmere/device/inference/quantization_params.h"
#include "quillmere/device/inference/scalar_value.h"
#include "quillmere/device/inference/shape.h"
#include "quillmere/device/inference/tensor_attr.h"

namespace quillmere {
namespace device {
namespace inference {

class Tensor {
 public:
  // A length that means "up to the end of the tensor" for `Fill`.
  static constexpr size_t kToEnd = ~size_t{0};

  // A tensor "(heap)" over a new buffer of exactly element count x element size bytes from
  // `Allocator::host_local()` (host-local memory, usage kAll). An allocator failure is returned
  // annotated with "Unable to allocate buffer for tensor storage".
  static absl::StatusOr<std::unique_ptr<Tensor>> Allocate(TensorAttr attr);
  static absl::StatusOr<std::unique_ptr<Tensor>> Allocate(DataType type, Shape shape);
  static absl::StatusOr<std::unique_ptr<Tensor>> Allocate(DataType type, Shape shape,
                                                          QuantizationParams params);
  // A tensor "wrapped" with `other`'s attributes over a new buffer from the allocator of `other`'s
  // storage, with the memory type, usage and byte length of `other`'s buffer.
  static absl::StatusOr<std::unique_ptr<Tensor>> AllocateLike(const Tensor& other);
  // A tensor "(heap)" holding a copy of `other`'s values.
  static absl::StatusOr<std::unique_ptr<Tensor>> AllocateCopy(const Tensor& other);
  // A tensor "wrapped" over `buffer`, taken as given. Never fails.
  static std::unique_ptr<Tensor> Wrap(TensorAttr attr, std::shared_ptr<Buffer> buffer);

  Tensor(absl::string_view name, TensorAttr attr, std::shared_ptr<Buffer> buffer);
  Tensor(const Tensor&) = delete;
  Tensor& operator=(const Tensor&) = delete;

  const std::string& name() const { return name_; }
  const TensorAttr& attr() const { return attr_; }
  DataType type() const { return attr_.type; }
  const Shape& shape() const { return attr_.shape; }
  const QuantizationParams& quantization() const { return attr_.quantization; }
  const std::shared_ptr<Buffer>& buffer() const { return buffer_; }
  // The shape's element count.
  int32_t element_count() const { return attr_.shape.element_count(); }

  // Writes `value` into `length` elements from `offset` (`kToEnd`: the rest). A range outside
  // the tensor: "offset <offset> out of bounds (<count>)".
  absl::Status Fill(size_t offset, size_t length, const ScalarValue& value);

  // Copies the slices that `indices` select along `axis` (negative: from the end) into
  // `output`'s buffer, whose attributes are ignored. Refuses "Input indices are invalid" for no
  // indices, an index outside [0, axis size), a shape with an unknown dimension or a buffer
  // shorter than the shape; "Axis <axis> invalid; must be between 0 and <shape>"; "Provided output
  // tensor is not large enough to contain the gathered data".
  absl::Status Gather(absl::Span<const int> indices, int axis, Tensor* output) const;

  // The element count x element size bytes from the start of the buffer.
  absl::Status ReadString(std::string* out) const;
  absl::Status ReadBufferUntyped(std::vector<uint8_t>* out) const;

  // Copies `length` elements from `source_offset` of this tensor into `target` from
  // `target_offset`, converting between the attributes. "source_offset+length out of bounds
  // (<offset>+<length> not in <count>)", and the same for "target_offset".
  absl::Status ReadTensorRange(size_t source_offset, size_t target_offset, size_t length,
                               Tensor* target) const;
  // `source.ReadTensorRange(source_offset, target_offset, length, this)`.
  absl::Status WriteTensorRange(const Tensor& source, size_t source_offset, size_t target_offset,
                                size_t length);

  // `out.size()` elements from `offset` as real values. "Src/dst mismatch during dequantization;
  // ..." when the range leaves the tensor.
  absl::Status ReadDequantized(absl::Span<float> out, size_t offset) const;
  // Resizes `out` to the element count and reads all of it from `offset` (so only offset 0 fits).
  absl::Status ReadDequantized(std::vector<float>* out, size_t offset) const;
  // The whole tensor from real values: `values` must hold exactly the element count ("Src/dst
  // mismatch during quantization; source buffer has <n> elements but tensor <name> expects
  // <count>: <attributes>"); nothing is written otherwise.
  absl::Status WriteQuantized(absl::Span<const float> values);
  // `values.size()` elements from `offset`.
  absl::Status WriteQuantized(absl::Span<const float> values, size_t offset);

  // "<name> <type> <shape>", for example "wrapped float32 [2,3]".
  std::string DebugStringShort() const;
  // The values as `SummarizeBuffer` / `SummarizeDequantizedBuffer` show them.
  std::string SummarizeValue(size_t max_elements) const;
  std::string SummarizeDequantizedValue(size_t max_elements) const;

 private:
  uint64_t element_size() const { return DataTypeSize(attr_.type); }
  // The element count, never negative.
  uint64_t count() const;

  const std::string name_;
  const TensorAttr attr_;
  const std::shared_ptr<Buffer> buffer_;
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_TENSOR_H_
