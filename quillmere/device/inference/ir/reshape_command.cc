/*
 * Reshape commands give a value's elements a new shape. Append gets the output attributes from
 * AsReshape and allocates a fresh output. AppendWithOutput only checks that an existing output's
 * shape fits. Evaluate copies the whole input buffer into the output.
 */
#include "quillmere/device/inference/ir/reshape_command.h"

#include <utility>

#include "quillmere/device/inference/ir/block.h"
#include "quillmere/device/inference/ir/value_allocator.h"
#include "quillmere/device/inference/ir/copy_util.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {

absl::StatusOr<ReshapeCommand*> ReshapeCommand::Append(Block* block, Value* input, Shape shape) {
  ASSIGN_OR_RETURN(TensorAttr attr, input->attr().AsReshape(std::move(shape)));
  ASSIGN_OR_RETURN(Value * output, block->value_allocator()->Allocate(std::move(attr)));
  ASSIGN_OR_RETURN(ReshapeCommand * command, block->AppendCommand<ReshapeCommand>(1, 1));
  command->set_input(0, input);
  command->set_output(0, output);
  return command;
}

absl::StatusOr<ReshapeCommand*> ReshapeCommand::AppendWithOutput(Block* block, Value* input,
                                                                 Value* output) {
  // The reshaped attributes are built only to check the element counts and are then dropped; a
  // [2,3] input fits a [6] output but not a [4] one.
  RETURN_IF_ERROR(input->attr().AsReshape(output->shape()).status());
  ASSIGN_OR_RETURN(ReshapeCommand * command, block->AppendCommand<ReshapeCommand>(1, 1));
  command->set_input(0, input);
  command->set_output(0, output);
  return command;
}

bool ReshapeCommand::HasSideEffects() const {
  // When input and output share one buffer, the bytes are already where the reshape puts them, so
  // the command reports no side effects.
  return !Value::AreBuffersIdentical(input(0), output(0));
}

absl::Status ReshapeCommand::Evaluate(DeviceQueue* queue) {
  return CopyWholeBuffer(queue, input(0), output(0));
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
