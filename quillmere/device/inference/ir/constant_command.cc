/*
 * Records commands that define constant values. The block's value allocator creates or shares the
 * constant value with its data, and a command is appended only when no command defines that value
 * yet. Evaluation has no work, since the data already sits in the value's buffer.
 */
#include "quillmere/device/inference/ir/constant_command.h"

#include <utility>

#include "absl/log/check.h"
#include "quillmere/device/inference/ir/block.h"
#include "quillmere/device/inference/ir/value_allocator.h"
#include "quillmere/device/inference/tensor_util.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {

absl::StatusOr<ConstantCommand*> ConstantCommand::Append(Block* block, TensorAttr attr,
                                                         const ScalarValue& value) {
  ASSIGN_OR_RETURN(Value * constant,
                   block->value_allocator()->AllocateConstant(std::move(attr), value));
  return AppendOrReuse(block, constant);
}

absl::StatusOr<ConstantCommand*> ConstantCommand::Append(Block* block, TensorAttr attr,
                                                         const ArrayValue& data) {
  ASSIGN_OR_RETURN(Value * constant,
                   block->value_allocator()->AllocateConstant(std::move(attr), data));
  return AppendOrReuse(block, constant);
}

// A value that already has a definition came from an earlier request in this block, so its command
// is returned instead of appending a second definer. The CHECK aborts if some other command type
// defines it.
absl::StatusOr<ConstantCommand*> ConstantCommand::AppendOrReuse(Block* block, Value* value) {
  if (value->definition() != nullptr) {
    // The allocator shares constants, and only constant commands define them.
    CHECK(value->definition()->type() == Type::kConstant);
    return static_cast<ConstantCommand*>(value->definition());
  }
  // Calls the `Value*` overload, which appends a fresh command.
  return Append(block, value);
}

absl::StatusOr<ConstantCommand*> ConstantCommand::Append(Block* block, Value* value) {
  // Zero inputs and one output: the command only gives the value a definer.
  ASSIGN_OR_RETURN(ConstantCommand * command, block->AppendCommand<ConstantCommand>(0, 1));
  command->set_output(0, value);
  return command;
}

void ConstantCommand::AppendDebugStringInputs(NUVIOx_strings::OStringStream* stream) const {
  Command::AppendDebugStringInputs(stream);
  // The base writes nothing for zero inputs, so the argument list shows only a summary of the
  // output buffer's contents, with 32 passed as `SummarizeBuffer`'s limit.
  const Value* value = output(0);
  *stream << SummarizeBuffer(value->data_type(), value->shape(), value->buffer().get(), 32);
}

// `HasSideEffects` is false, so `Command::Evaluate` returns before reaching this.
absl::Status ConstantCommand::Evaluate(DeviceQueue* /*queue*/) { return absl::OkStatus(); }

}  // namespace inference
}  // namespace device
}  // namespace quillmere
