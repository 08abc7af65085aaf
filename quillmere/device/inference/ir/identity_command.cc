/*
 * Copies one value into another with identical attributes. The one-value Append allocates a
 * matching output and then uses the two-value form. A command whose input and output share buffers
 * reports no side effects.
 */
#include "quillmere/device/inference/ir/identity_command.h"

#include "absl/status/status.h"
#include "quillmere/device/inference/ir/block.h"
#include "quillmere/device/inference/ir/value_allocator.h"
#include "quillmere/device/inference/ir/copy_util.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {

absl::StatusOr<IdentityCommand*> IdentityCommand::Append(Block* block, Value* input) {
  // The output takes the input's exact attributes, so the equality check in the two-value form
  // passes.
  ASSIGN_OR_RETURN(Value * output, block->value_allocator()->Allocate(input->attr()));
  return Append(block, input, output);
}

absl::StatusOr<IdentityCommand*> IdentityCommand::Append(Block* block, Value* input,
                                                         Value* output) {
  // Using one value as both input and output would have the command read and write the same value.
  if (input == output) {
    return absl::InvalidArgumentError("Cannot have a command with the same input and output");
  }
  if (!TensorAttr::Equal(input->attr(), output->attr())) {
    return absl::InvalidArgumentError(
        "Input and output values for identity must match attributes exactly: " +
        input->DebugString() + " != " + output->DebugString());
  }
  ASSIGN_OR_RETURN(IdentityCommand * command, block->AppendCommand<IdentityCommand>(1, 1));
  command->set_input(0, input);
  command->set_output(0, output);
  return command;
}

bool IdentityCommand::HasSideEffects() const {
  // When both values share one buffer, the copy would change nothing.
  return !Value::AreBuffersIdentical(input(0), output(0));
}

absl::Status IdentityCommand::Evaluate(DeviceQueue* queue) {
  return CopyWholeBuffer(queue, input(0), output(0));
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
