/*
 * Stack and unstack commands add or remove a leading dimension. Stack's Append checks that all
 * inputs share one shape and builds an output with the input count in front. Unstack's Append
 * makes one output per leading row, each with that dimension removed. Both accept only axis 0 and
 * record the resolved axis for their debug text and JSON. Evaluate returns Unimplemented for
 * either.
 */
#include "quillmere/device/inference/ir/stack_command.h"

#include "absl/status/status.h"
#include "quillmere/device/inference/ir/block.h"
#include "quillmere/device/inference/ir/value_allocator.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {

absl::StatusOr<StackCommand*> StackCommand::Append(Block* block, absl::Span<Value* const> inputs,
                                                   int axis) {
  // Checked before the empty check, so an empty input list with a nonzero axis reports
  // Unimplemented.
  if (axis != 0) {
    return util::UnimplementedErrorBuilder() << "Stack currently only supports axis 0";
  }
  if (inputs.empty()) return util::InvalidArgumentErrorBuilder() << "Stack needs at least one input";
  const Shape& first = inputs[0]->shape();
  ASSIGN_OR_RETURN(axis, first.ResolveAxis(axis));
  for (Value* input : inputs) {
    // Shapes are compared exactly, so [3,2] against [2,3] fails even though both hold 6 elements.
    if (input->shape() != first) {
      return util::InvalidArgumentErrorBuilder() << "Stack inputs do not have the same shape ("
                                                 << input->shape() << " != " << first << ")";
    }
  }
  // Stacking adds one dimension, so an input already at the rank limit would give a result past
  // it.
  if (first.rank() >= Shape::kMaxRank) {
    return util::InvalidArgumentErrorBuilder() << "Stack result has more than 6 dimensions";
  }
  Shape shape = first;
  // Three [2,3] inputs give [3,2,3].
  shape.insert(0, static_cast<int>(inputs.size()));
  ASSIGN_OR_RETURN(Value * output,
                   block->value_allocator()->Allocate(TensorAttr(
                       inputs[0]->data_type(), shape, inputs[0]->attr().quantization)));
  // The output is allocated before the command is appended.
  ASSIGN_OR_RETURN(StackCommand * command, block->AppendCommand<StackCommand>(
                                               static_cast<int32_t>(inputs.size()), 1));
  for (size_t i = 0; i < inputs.size(); ++i) command->set_input(i, inputs[i]);
  command->set_output(0, output);
  command->axis_ = axis;
  return command;
}

void StackCommand::AppendDebugStringInputs(NUVIOx_strings::OStringStream* stream) const {
  Command::AppendDebugStringInputs(stream);
  *stream << ", " << axis_;
}

void StackCommand::SerializeDebugJsonFields(NUVIOx_strings::OStringStream* stream) const {
  Command::SerializeDebugJsonFields(stream);
  *stream << "\"axis\": " << axis_ << ", ";
}

absl::Status StackCommand::Evaluate(DeviceQueue* /*queue*/) {
  return util::UnimplementedErrorBuilder() << "Not yet implemented";
}

absl::StatusOr<UnstackCommand*> UnstackCommand::Append(Block* block, Value* input, int axis) {
  if (axis != 0) {
    return util::UnimplementedErrorBuilder() << "Unstack currently only supports axis 0";
  }
  ASSIGN_OR_RETURN(axis, input->shape().ResolveAxis(axis));
  if (input->shape().rank() == 0) {
    return util::InvalidArgumentErrorBuilder() << "Cannot unstack a scalar";
  }
  // A negative leading extent is refused, since the number of outputs must be fixed here.
  const int count = input->shape()[0];
  if (count < 0) {
    return util::InvalidArgumentErrorBuilder() << "Unstack needs a known first dimension";
  }
  TensorAttr attr = input->attr();
  // [3,4] loses its first dimension, so each output is [4].
  attr.shape.erase(0);
  // The command is appended with count outputs before any are allocated, so a failed allocation
  // returns with the command already in the block.
  ASSIGN_OR_RETURN(UnstackCommand * command, block->AppendCommand<UnstackCommand>(1, count));
  command->set_input(0, input);
  command->axis_ = axis;
  for (int i = 0; i < count; ++i) {
    ASSIGN_OR_RETURN(Value * output, block->value_allocator()->Allocate(attr));
    command->set_output(i, output);
  }
  return command;
}

void UnstackCommand::AppendDebugStringInputs(NUVIOx_strings::OStringStream* stream) const {
  Command::AppendDebugStringInputs(stream);
  *stream << ", " << axis_;
}

void UnstackCommand::SerializeDebugJsonFields(NUVIOx_strings::OStringStream* stream) const {
  Command::SerializeDebugJsonFields(stream);
  *stream << "\"axis\": " << axis_ << ", ";
}

absl::Status UnstackCommand::Evaluate(DeviceQueue* /*queue*/) {
  return util::UnimplementedErrorBuilder() << "Not yet implemented";
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
