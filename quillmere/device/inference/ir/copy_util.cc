/*
 * Helpers for the copy-based commands: buffer presence checks, dimension products for slicing,
 * reading index tensors back to the host, joining ints into debug text, and a whole-buffer device
 * copy.
 */
#include "quillmere/device/inference/ir/copy_util.h"

#include "absl/status/status.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {

// Returns FailedPrecondition naming the value, so a command's `Evaluate` fails before queuing a
// copy from or to a missing buffer.
absl::Status CheckHasBuffer(const Value* value) {
  if (value->buffer() == nullptr) {
    return absl::FailedPreconditionError("Value has no buffer: " + value->DebugStringShort());
  }
  return absl::OkStatus();
}

// Product of the dimensions in [begin, end); an empty range gives 1, as with begin 0 and end 0 for
// axis 0.
uint64_t DimensionProduct(const Shape& shape, int begin, int end) {
  uint64_t product = 1;
  for (int i = begin; i < end; ++i) product *= static_cast<uint64_t>(shape[i]);
  return product;
}

// Reads `count` int32 values from the start of the buffer. A `count` of 0 skips the read and
// returns an empty vector, but a buffer is still required.
absl::StatusOr<std::vector<int32_t>> ReadIndices(const Value* indices, uint64_t count) {
  RETURN_IF_ERROR(CheckHasBuffer(indices));
  std::vector<int32_t> values(count);
  if (count > 0) {
    RETURN_IF_ERROR(indices->buffer()->ReadData(0, values.data(), count * sizeof(int32_t)));
  }
  return values;
}

void AppendJoinedInts(absl::Span<const int32_t> values, const char* separator,
                      NUVIOx_strings::OStringStream* stream) {
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) *stream << separator;
    *stream << values[i];
  }
}

absl::Status CopyWholeBuffer(DeviceQueue* queue, const Value* input, const Value* output) {
  RETURN_IF_ERROR(CheckHasBuffer(input));
  RETURN_IF_ERROR(CheckHasBuffer(output));
  // The length comes from the input buffer alone, and the copy starts at offset 0 in both buffers.
  RETURN_IF_ERROR(queue->CopyBuffer(input->buffer().get(), 0, output->buffer().get(), 0,
                                    input->buffer()->byte_length()));
  return absl::OkStatus();
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
