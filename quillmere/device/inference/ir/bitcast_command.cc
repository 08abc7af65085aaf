/*
 * Builds and runs commands that give a value's bytes new attributes of equal byte size. Append
 * checks the request, allocates the output value from the block's value allocator and appends a
 * one-input, one-output command; evaluation copies the whole input buffer into the output without
 * conversion.
 */
#include "quillmere/device/inference/ir/bitcast_command.h"

#include <utility>

#include "absl/status/status.h"
#include "quillmere/device/inference/ir/block.h"
#include "quillmere/device/inference/ir/value_allocator.h"
#include "quillmere/device/inference/ir/copy_util.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {

absl::StatusOr<BitcastCommand*> BitcastCommand::Append(Block* block, Value* input,
                                                       TensorAttr attr) {
  if (TensorAttr::Equal(attr, input->attr())) {
    return absl::InvalidArgumentError(
        "BitcastCommand cannot be used as an identity; use IdentityCommand instead: " +
        input->attr().DebugStringShort());
  }
  // An int32 {4} input may become float32 {4}, 16 bytes each, but not float32 {2}, which is 8
  // bytes.
  if (AttrByteSize(attr) != AttrByteSize(input->attr())) {
    return absl::InvalidArgumentError("BitcastCommand sizes don't match: input=" +
                                      input->attr().DebugStringShort() +
                                      ", output=" + attr.DebugStringShort());
  }
  ASSIGN_OR_RETURN(Value * output, block->value_allocator()->Allocate(std::move(attr)));
  ASSIGN_OR_RETURN(BitcastCommand * command, block->AppendCommand<BitcastCommand>(1, 1));
  command->set_input(0, input);
  command->set_output(0, output);
  return command;
}

bool BitcastCommand::HasSideEffects() const {
  // When both values share one buffer the copy changes nothing, so the command has no effect to
  // keep.
  return !Value::AreBuffersIdentical(input(0), output(0));
}

absl::Status BitcastCommand::Evaluate(DeviceQueue* queue) {
  return CopyWholeBuffer(queue, input(0), output(0));
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
