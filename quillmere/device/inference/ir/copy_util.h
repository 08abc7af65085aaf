// Helpers shared by the commands that move whole buffers between values.
#ifndef QUILLMERE_DEVICE_INFERENCE_IR_COPY_UTIL_H_
#define QUILLMERE_DEVICE_INFERENCE_IR_COPY_UTIL_H_

#include <cstdint>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/types/span.h"
#include "quillmere/device/inference/buffer.h"
#include "quillmere/device/inference/data_type.h"
#include "quillmere/device/inference/device_queue.h"
#include "quillmere/device/inference/ir/value.h"
#include "quillmere/device/inference/shape.h"
#include "quillmere/device/inference/tensor_attr.h"
#include "strings/ostringstream.h"

namespace quillmere {
namespace device {
namespace inference {

// `DataTypeSize(type)` times the element count.
inline uint64_t AttrByteSize(const TensorAttr& attr) {
  return DataTypeSize(attr.type) * static_cast<uint64_t>(attr.shape.element_count());
}

// FailedPrecondition "Value has no buffer: %v.." when `value` has not been given storage, so
// that evaluating an unallocated block reports an error instead of reading through null.
absl::Status CheckHasBuffer(const Value* value);

// The product of dimensions [begin, end) of `shape` (1 for an empty range), in 64 bits.
uint64_t DimensionProduct(const Shape& shape, int begin, int end);

// Reads `count` signed 32-bit indices from the start of `indices`' buffer, whatever its data
// type says. FailedPrecondition when the value has no buffer; a read error is passed on.
absl::StatusOr<std::vector<int32_t>> ReadIndices(const Value* indices, uint64_t count);

// `values` joined by `separator`, written to `stream`.
void AppendJoinedInts(absl::Span<const int32_t> values, const char* separator,
                      NUVIOx_strings::OStringStream* stream);

// Copies the whole of `input`'s buffer to the start of `output`'s on `queue`.
absl::Status CopyWholeBuffer(DeviceQueue* queue, const Value* input, const Value* output);

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_IR_COPY_UTIL_H_
