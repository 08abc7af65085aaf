#include "quillmere/device/inference/ir/copy_util.h"

#include "absl/status/status.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {

absl::Status CheckHasBuffer(const Value* value) {
  if (value->buffer() == nullptr) {
    return absl::FailedPreconditionError("Value has no buffer: " + value->DebugStringShort());
  }
  return absl::OkStatus();
}

absl::Status CopyWholeBuffer(DeviceQueue* queue, const Value* input, const Value* output) {
  RETURN_IF_ERROR(CheckHasBuffer(input));
  RETURN_IF_ERROR(CheckHasBuffer(output));
  RETURN_IF_ERROR(queue->CopyBuffer(input->buffer().get(), 0, output->buffer().get(), 0,
                                    input->buffer()->byte_length()));
  return absl::OkStatus();
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
