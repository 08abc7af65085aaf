/*
 * Implements Tensor, a name paired with a TensorAttr of type, shape and quantization and a shared
 * Buffer. Factories allocate from the host-local allocator, from another tensor's allocator, copy
 * through conversion, or wrap a given buffer. Element operations take offsets and lengths in
 * elements, check them against count() with RangeFits, then scale by element_size() to byte ranges
 * on the buffer. Changes of type or quantization go through ConvertBuffer and ConvertBufferData
 * from tensor_util.
 */
#include "quillmere/device/inference/tensor.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "absl/strings/str_cat.h"
#include "quillmere/device/inference/allocator.h"
#include "quillmere/device/inference/tensor_util.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

// Name of tensors created by Allocate, shown in error messages and DebugStringShort.
constexpr char kHeapName[] = "(heap)";
// Name given by Wrap, and so also to AllocateLike results.
constexpr char kWrappedName[] = "wrapped";

// Whether [offset, offset + length) lies within [0, count), written so that a huge length cannot
// wrap around.
bool RangeFits(uint64_t offset, uint64_t length, uint64_t count) {
  // With count 8: offset 5 and length 3 fit; offset 9 fails the first test; offset 1 with a length
  // near 2^64 fails because 7 is smaller, with no sum that could wrap.
  return offset <= count && length <= count - offset;
}

// Reinterprets float storage as bytes, four per value for 4-byte floats, for the byte-based
// conversion routines.
absl::Span<const uint8_t> AsBytes(absl::Span<const float> values) {
  return absl::Span<const uint8_t>(reinterpret_cast<const uint8_t*>(values.data()),
                                   values.size() * sizeof(float));
}

absl::Span<uint8_t> AsMutableBytes(absl::Span<float> values) {
  return absl::Span<uint8_t>(reinterpret_cast<uint8_t*>(values.data()),
                             values.size() * sizeof(float));
}

}  // namespace

Tensor::Tensor(absl::string_view name, TensorAttr attr, std::shared_ptr<Buffer> buffer)
    : name_(name), attr_(attr), buffer_(std::move(buffer)) {}

uint64_t Tensor::count() const {
  // element_count gives 0 for unknown or zero extents and can saturate to the int32 minimum;
  // clamping turns that minimum into 0, while a saturated maximum stays as it is.
  return static_cast<uint64_t>(std::max<int32_t>(attr_.shape.element_count(), 0));
}

absl::StatusOr<std::unique_ptr<Tensor>> Tensor::Allocate(TensorAttr attr) {
  // The byte size is count times the type's size in 64 bits; a shape with a -1 extent gets a
  // zero-byte buffer.
  const uint64_t size = static_cast<uint64_t>(std::max<int32_t>(attr.shape.element_count(), 0)) *
                        DataTypeSize(attr.type);
  absl::StatusOr<std::shared_ptr<Buffer>> buffer =
      Allocator::host_local()->Allocate(MemoryType::kHostLocal, BufferUsage::kAll, size);
  if (!buffer.ok()) {
    // The allocator's status code is kept, with this context appended.
    return util::StatusBuilder(buffer.status()) << "Unable to allocate buffer for tensor storage";
  }
  return std::make_unique<Tensor>(kHeapName, attr, *std::move(buffer));
}

absl::StatusOr<std::unique_ptr<Tensor>> Tensor::Allocate(DataType type, Shape shape) {
  return Allocate(TensorAttr(type, shape, QuantizationParams(0, 0)));
}

absl::StatusOr<std::unique_ptr<Tensor>> Tensor::Allocate(DataType type, Shape shape,
                                                         QuantizationParams params) {
  return Allocate(TensorAttr(type, shape, params));
}

absl::StatusOr<std::unique_ptr<Tensor>> Tensor::AllocateLike(const Tensor& other) {
  // other's buffer and its allocated buffer are dereferenced without checks, so other must hold a
  // buffer that came from an allocator.
  Buffer* like = other.buffer_.get();
  Allocator* allocator = like->allocated_buffer()->allocator();
  ASSIGN_OR_RETURN(std::shared_ptr<Buffer> buffer,
                   allocator->Allocate(like->memory_type(), like->usage(), like->byte_length()));
  return Wrap(other.attr_, std::move(buffer));
}

absl::StatusOr<std::unique_ptr<Tensor>> Tensor::AllocateCopy(const Tensor& other) {
  // The copy is always host-local, and with an identical attribute the conversion below only moves
  // elements.
  ASSIGN_OR_RETURN(std::unique_ptr<Tensor> copy, Allocate(other.attr_));
  // Reads all count() elements from offset 0 into offset 0 of the copy.
  RETURN_IF_ERROR(other.ReadTensorRange(0, 0, other.count(), copy.get()));
  return copy;
}

std::unique_ptr<Tensor> Tensor::Wrap(TensorAttr attr, std::shared_ptr<Buffer> buffer) {
  return std::make_unique<Tensor>(kWrappedName, attr, std::move(buffer));
}

absl::Status Tensor::Fill(size_t offset, size_t length, const ScalarValue& value) {
  const uint64_t count = this->count();
  // An offset equal to count passes, so kToEnd at the end fills nothing and succeeds.
  if (offset > count) {
    return util::InvalidArgumentErrorBuilder()
           << "offset " << offset << " out of bounds (" << count << ")";
  }
  // kToEnd means through the last element, so the computed length always fits.
  if (length == kToEnd) {
    length = count - offset;
  } else if (!RangeFits(offset, length, count)) {
    return util::InvalidArgumentErrorBuilder()
           << "offset " << offset << " out of bounds (" << count << ")";
  }
  // Zero-length fills never reach the buffer.
  if (length == 0) return absl::OkStatus();
  RETURN_IF_ERROR(buffer_->Fill(offset * element_size(), length * element_size(), value));
  return absl::OkStatus();
}

absl::Status Tensor::Gather(absl::Span<const int> indices, int axis, Tensor* output) const {
  if (indices.empty()) {
    return util::InvalidArgumentErrorBuilder() << "Input indices are invalid";
  }
  const Shape& shape = attr_.shape;
  // Axis -1 on rank 3 becomes 2; unlike ResolveAxis there is no scalar case, so rank 0 rejects
  // every axis.
  if (axis < 0) axis += shape.rank();
  if (axis < 0 || axis >= shape.rank()) {
    return util::InvalidArgumentErrorBuilder()
           << "Axis " << axis << " invalid; must be between 0 and " << shape.DebugString();
  }
  // Sizes in 64 bits: six int32 dimensions still fit once an unknown (-1) extent is refused.
  uint64_t outer = 1;
  uint64_t slice_bytes = element_size();
  for (int i = 0; i < shape.rank(); ++i) {
    // Any negative extent, including -1, is rejected with the same message as a bad index.
    if (shape[i] < 0) return util::InvalidArgumentErrorBuilder() << "Input indices are invalid";
    if (i < axis) outer *= static_cast<uint64_t>(shape[i]);
    if (i > axis) slice_bytes *= static_cast<uint64_t>(shape[i]);
  }
  const uint64_t axis_size = static_cast<uint64_t>(shape[axis]);
  // Duplicate indices pass and are copied once per occurrence.
  for (int index : indices) {
    if (index < 0 || static_cast<uint64_t>(index) >= axis_size) {
      return util::InvalidArgumentErrorBuilder() << "Input indices are invalid";
    }
  }
  // With indices {2,0} in the example, 2 × 2 × 16 = 64 bytes are needed; only the output's byte
  // length is checked, not its shape.
  const uint64_t needed = outer * indices.size() * slice_bytes;
  if (output->buffer_->byte_length() < needed) {
    return util::InvalidArgumentErrorBuilder()
           << "Provided output tensor is not large enough to contain the gathered data";
  }
  ASSIGN_OR_RETURN(MappedMemory<uint8_t> source, buffer_->MapMemory<uint8_t>(MemoryAccess::kRead));
  // The address arithmetic below assumes the whole shape is stored.
  if (source.size() < outer * axis_size * slice_bytes) {
    return util::InvalidArgumentErrorBuilder() << "Input indices are invalid";
  }
  ASSIGN_OR_RETURN(MappedMemory<uint8_t> target,
                   output->buffer_->MapMemory<uint8_t>(MemoryAccess::kDiscardWrite));
  // slice_bytes is 0 when an extent after the axis is zero, leaving nothing to copy.
  if (slice_bytes == 0) return absl::OkStatus();
  for (uint64_t o = 0; o < outer; ++o) {
    for (uint64_t j = 0; j < indices.size(); ++j) {
      // Output row o × indices.size() + j takes source row o × axis_size + indices[j]; in the
      // example o=1, j=0 writes bytes 32 to 48 from row 5, bytes 80 to 96.
      std::memcpy(target.data() + (o * indices.size() + j) * slice_bytes,
                  source.data() + (o * axis_size + indices[j]) * slice_bytes, slice_bytes);
    }
  }
  return absl::OkStatus();
}

absl::Status Tensor::ReadString(std::string* out) const {
  // The size is in bytes, so a tensor with an unknown extent yields an empty string.
  out->resize(count() * element_size());
  // Returning here keeps zero-byte reads from reaching ReadData and from indexing an empty string.
  if (out->empty()) return absl::OkStatus();
  RETURN_IF_ERROR(buffer_->ReadData(0, &(*out)[0], out->size()));
  return absl::OkStatus();
}

absl::Status Tensor::ReadBufferUntyped(std::vector<uint8_t>* out) const {
  // Sized the same way as ReadString, but a zero count still calls ReadData with length 0.
  out->resize(count() * element_size());
  RETURN_IF_ERROR(buffer_->ReadData(0, out->data(), out->size()));
  return absl::OkStatus();
}

absl::Status Tensor::ReadTensorRange(size_t source_offset, size_t target_offset, size_t length,
                                     Tensor* target) const {
  // Both ranges are checked in elements before either buffer is touched.
  if (!RangeFits(source_offset, length, count())) {
    return util::InvalidArgumentErrorBuilder()
           << "source_offset+length out of bounds (" << source_offset << "+" << length
           << " not in " << count() << ")";
  }
  if (!RangeFits(target_offset, length, target->count())) {
    return util::InvalidArgumentErrorBuilder()
           << "target_offset+length out of bounds (" << target_offset << "+" << length
           << " not in " << target->count() << ")";
  }
  // Each side is scaled by its own element size: a float32 source at offset 2 with length 3 covers
  // bytes 8 to 20, while a one-byte target at the same offset covers bytes 2 to 5.
  ASSIGN_OR_RETURN(std::shared_ptr<Buffer> source_span,
                   Buffer::Subspan(buffer_, source_offset * element_size(),
                                   length * element_size()));
  ASSIGN_OR_RETURN(std::shared_ptr<Buffer> target_span,
                   Buffer::Subspan(target->buffer_, target_offset * target->element_size(),
                                   length * target->element_size()));
  // The conversion receives both full attributes, so type and quantization may differ between the
  // two tensors.
  RETURN_IF_ERROR(ConvertBuffer(attr_, source_span.get(), target->attr_, target_span.get()));
  return absl::OkStatus();
}

absl::Status Tensor::WriteTensorRange(const Tensor& source, size_t source_offset,
                                      size_t target_offset, size_t length) {
  // Same checks and conversion as ReadTensorRange, with this tensor as the target.
  return source.ReadTensorRange(source_offset, target_offset, length, this);
}

absl::Status Tensor::ReadDequantized(absl::Span<float> out, size_t offset) const {
  // offset and out.size() are both counted in elements.
  if (!RangeFits(offset, out.size(), count())) {
    return util::InvalidArgumentErrorBuilder()
           << "Src/dst mismatch during dequantization; target buffer has " << out.size()
           << " elements with offset " << offset << " but tensor " << name_ << " has " << count()
           << ": " << attr_.DebugStringShort();
  }
  ASSIGN_OR_RETURN(MappedMemory<uint8_t> bytes,
                   buffer_->MapMemory<uint8_t>(MemoryAccess::kRead, offset * element_size(),
                                               out.size() * element_size()));
  // The destination is described as float32 of the same shape with QuantizationParams(0, 0), and
  // out is reinterpreted as its bytes.
  const TensorAttr float_attr = attr_.AsCast(DataType::kFloat32, QuantizationParams(0, 0));
  RETURN_IF_ERROR(ConvertBufferData(attr_, bytes.contents(), float_attr, AsMutableBytes(out)));
  return absl::OkStatus();
}

absl::Status Tensor::ReadDequantized(std::vector<float>* out, size_t offset) const {
  // The vector is sized to the whole tensor before the read from offset.
  out->resize(count());
  return ReadDequantized(absl::MakeSpan(*out), offset);
}

absl::Status Tensor::WriteQuantized(absl::Span<const float> values) {
  // This overload demands exactly count() values; the offset overload accepts any subrange that
  // fits.
  if (values.size() != count()) {
    return util::InvalidArgumentErrorBuilder()
           << "Src/dst mismatch during quantization; source buffer has " << values.size()
           << " elements but tensor " << name_ << " expects " << count() << ": "
           << attr_.DebugStringShort();
  }
  return WriteQuantized(values, 0);
}

absl::Status Tensor::WriteQuantized(absl::Span<const float> values, size_t offset) {
  if (!RangeFits(offset, values.size(), count())) {
    return util::InvalidArgumentErrorBuilder()
           << "Src/dst mismatch during quantization; source buffer has " << values.size()
           << " elements with offset " << offset << " but tensor " << name_ << " has "
           << count() << ": " << attr_.DebugStringShort();
  }
  // A float32 tensor with scale 0 gets the raw floats written at byte offset offset ×
  // sizeof(float), with no conversion.
  if (attr_.type == DataType::kFloat32 && attr_.quantization.scale == 0) {
    RETURN_IF_ERROR(
        buffer_->WriteData(offset * sizeof(float), values.data(), values.size() * sizeof(float)));
    return absl::OkStatus();
  }
  ASSIGN_OR_RETURN(MappedMemory<uint8_t> bytes,
                   buffer_->MapMemory<uint8_t>(MemoryAccess::kDiscardWrite,
                                               offset * element_size(),
                                               values.size() * element_size()));
  const TensorAttr float_attr = attr_.AsCast(DataType::kFloat32, QuantizationParams(0, 0));
  RETURN_IF_ERROR(ConvertBufferData(float_attr, AsBytes(values), attr_, bytes.contents()));
  return absl::OkStatus();
}

std::string Tensor::DebugStringShort() const {
  // Name, type name and bracketed shape separated by spaces, for example "(heap)", then the type,
  // then "[2,3]".
  return absl::StrCat(name_, " ", DataTypeString(attr_.type), " ", attr_.shape.DebugString());
}

std::string Tensor::SummarizeValue(size_t max_elements) const {
  // Only the buffer's raw pointer is passed, so the summary gets no share of its ownership.
  return SummarizeBuffer(attr_.type, attr_.shape, buffer_.get(), max_elements);
}

std::string Tensor::SummarizeDequantizedValue(size_t max_elements) const {
  // Passes the whole attribute, so the summary can apply the quantization when turning values into
  // floats.
  return SummarizeDequantizedBuffer(attr_, buffer_.get(), max_elements);
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
