/*
 * Split commands cut a value along axis 0 into consecutive pieces whose leading extents are the
 * given sizes. Append validates the axis, rank and sizes, and appends a command with one output
 * per size. Each output is allocated from the input's attributes with the first extent replaced,
 * and only then are the sizes and axis recorded. Evaluate copies the input's bytes into the
 * outputs one after another. The debug text and JSON print the sizes and axis after the inputs.
 */
#include "quillmere/device/inference/ir/split_command.h"

#include <utility>

#include "absl/status/status.h"
#include "quillmere/device/inference/ir/block.h"
#include "quillmere/device/inference/ir/copy_util.h"
#include "quillmere/device/inference/ir/value_allocator.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {

absl::StatusOr<SplitCommand*> SplitCommand::Append(Block* block, Value* input,
                                                   std::vector<int32_t> split_sizes, int axis) {
  // Any nonzero axis is refused here, so ResolveAxis below only ever sees 0.
  if (axis != 0) {
    return util::UnimplementedErrorBuilder() << "Split currently only supports axis 0";
  }
  ASSIGN_OR_RETURN(axis, input->shape().ResolveAxis(axis));
  if (input->shape().rank() == 0) {
    return util::InvalidArgumentErrorBuilder() << "Cannot split a scalar";
  }
  // Summed in 64 bits so that adding int32 sizes does not overflow the total.
  int64_t sum = 0;
  for (int32_t size : split_sizes) {
    if (size < 0) return util::InvalidArgumentErrorBuilder() << "Split sizes must not be negative";
    sum += size;
  }
  if (sum == 0) return util::InvalidArgumentErrorBuilder() << "Split size sums to zero";
  const int64_t extent = input->shape()[axis];
  // Sizes (1, 2) sum to 3, which divides an extent of 6. A single size of 4 leaves 6 % 4 = 2 and
  // is refused.
  if (extent % sum != 0) {
    std::string sizes;
    NUVIOx_strings::OStringStream stream(&sizes);
    AppendJoinedInts(split_sizes, ",", &stream);
    return util::InvalidArgumentErrorBuilder()
           << "Split of [" << sizes << "] does not evenly divide axis " << axis << " of "
           << input->shape();
  }
  ASSIGN_OR_RETURN(SplitCommand * command,
                   block->AppendCommand<SplitCommand>(
                       1, static_cast<int32_t>(split_sizes.size())));
  command->set_input(0, input);
  for (size_t i = 0; i < split_sizes.size(); ++i) {
    TensorAttr attr = input->attr();
    // The axis is 0, so only the first dimension changes: [6,2] with size 2 gives [2,2].
    attr.shape[0] = split_sizes[i];
    ASSIGN_OR_RETURN(Value * output, block->value_allocator()->Allocate(std::move(attr)));
    command->set_output(static_cast<int32_t>(i), output);
  }
  command->split_size_ = std::move(split_sizes);
  command->axis_ = axis;
  return command;
}

void SplitCommand::AppendDebugStringInputs(NUVIOx_strings::OStringStream* stream) const {
  Command::AppendDebugStringInputs(stream);
  *stream << ", [";
  AppendJoinedInts(split_size_, ",", stream);
  *stream << "], " << axis_;
}

void SplitCommand::SerializeDebugJsonFields(NUVIOx_strings::OStringStream* stream) const {
  Command::SerializeDebugJsonFields(stream);
  *stream << "\"splitSize\": [";
  AppendJoinedInts(split_size_, ",", stream);
  *stream << "], \"axis\": " << axis_ << ", ";
}

absl::Status SplitCommand::Evaluate(DeviceQueue* queue) {
  if (axis_ != 0) {
    return util::UnimplementedErrorBuilder() << "Split currently only supports axis 0";
  }
  RETURN_IF_ERROR(CheckHasBuffer(input(0)));
  uint64_t offset = 0;
  for (Value* out : outputs()) {
    RETURN_IF_ERROR(CheckHasBuffer(out));
    // Each copy length is the output buffer's byte length, so [1,2] and [2,2] of f32 copy 8 bytes
    // from offset 0 and 16 bytes from offset 8.
    const uint64_t length = out->buffer()->byte_length();
    RETURN_IF_ERROR(
        queue->CopyBuffer(input(0)->buffer().get(), offset, out->buffer().get(), 0, length));
    offset += length;
  }
  return absl::OkStatus();
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
