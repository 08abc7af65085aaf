/*
 * Builds and runs concatenation. `Append` validates the inputs, sums their lengths along the axis
 * into the output shape, allocates the output value and records the command with the resolved
 * axis. `Evaluate` then lays the inputs side by side in the output, issuing one device copy per
 * input for each index of the dimensions before the axis.
 */
#include "quillmere/device/inference/ir/concat_command.h"

#include "absl/status/status.h"
#include "quillmere/device/inference/ir/block.h"
#include "quillmere/device/inference/ir/copy_util.h"
#include "quillmere/device/inference/ir/value_allocator.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {

absl::StatusOr<ConcatCommand*> ConcatCommand::Append(Block* block,
                                                     absl::Span<Value* const> inputs, int axis) {
  if (inputs.empty()) {
    return util::InvalidArgumentErrorBuilder() << "Concat needs at least one input";
  }
  // Input 0 is the reference: every other input is compared against its rank, dimensions and
  // tensor attributes.
  const Shape& first = inputs[0]->shape();
  if (first.rank() == 0) {
    return util::InvalidArgumentErrorBuilder() << "Cannot concatenate scalars (use Stack instead)";
  }
  // The axis is resolved against input 0's rank, turning a negative count into its index, before
  // any comparison uses it.
  ASSIGN_OR_RETURN(axis, first.ResolveAxis(axis));
  Shape shape = first;
  for (size_t i = 1; i < inputs.size(); ++i) {
    const Shape& other = inputs[i]->shape();
    RETURN_IF_ERROR(CheckTensorCompatibility(inputs[0]->attr(), inputs[i]->attr()))
        << "Quantization param mismatch in call to ConcatCommand";
    if (other.rank() != first.rank()) {
      return util::InvalidArgumentErrorBuilder()
             << "Concat input[0] has shape " << first << " but input[" << i
             << "] does not match in rank: " << other;
    }
    // Only the axis dimension may differ between inputs.
    for (int j = 0; j < first.rank(); ++j) {
      if (j != axis && other[j] != first[j]) {
        return util::InvalidArgumentErrorBuilder()
               << "Concat axis=" << axis << " input[" << i << "] " << other
               << " differs along dimension " << j << " from input[0] " << first;
      }
    }
    // The output's axis length is the sum over all inputs; axis lengths 3 and 5 give 8.
    shape[axis] += other[axis];
  }
  // All checks finish before the output value is allocated and the command appended. The output
  // takes input 0's element type and quantization.
  ASSIGN_OR_RETURN(Value * output,
                   block->value_allocator()->Allocate(TensorAttr(
                       inputs[0]->data_type(), shape, inputs[0]->attr().quantization)));
  ASSIGN_OR_RETURN(ConcatCommand * command, block->AppendCommand<ConcatCommand>(
                                                static_cast<int32_t>(inputs.size()), 1));
  for (size_t i = 0; i < inputs.size(); ++i) command->set_input(i, inputs[i]);
  command->set_output(0, output);
  command->axis_ = axis;
  return command;
}

void ConcatCommand::AppendDebugStringInputs(NUVIOx_strings::OStringStream* stream) const {
  Command::AppendDebugStringInputs(stream);
  *stream << ", " << axis_;
}

void ConcatCommand::SerializeDebugJsonFields(NUVIOx_strings::OStringStream* stream) const {
  Command::SerializeDebugJsonFields(stream);
  *stream << "\"axis\": " << axis_ << ", ";
}

absl::Status ConcatCommand::Evaluate(DeviceQueue* queue) {
  Value* out = output(0);
  RETURN_IF_ERROR(CheckHasBuffer(out));
  for (const Value::Use& use : inputs()) RETURN_IF_ERROR(CheckHasBuffer(use.value));
  const Shape& shape = out->shape();
  // `outer` counts the slices before the axis and `inner` the elements after it. For f32 [2,3] and
  // [2,5] joined on axis 1, `outer` is 2 and `inner` is 1, so the chunks are 12 and 20 bytes.
  const uint64_t outer = DimensionProduct(shape, 0, axis_);
  const uint64_t inner = DimensionProduct(shape, axis_ + 1, shape.rank());
  uint64_t offset = 0;
  for (uint64_t i = 0; i < outer; ++i) {
    for (const Value::Use& use : inputs()) {
      const Value* in = use.value;
      const uint64_t chunk = DataTypeSize(in->data_type()) * inner *
                             static_cast<uint64_t>(in->shape()[axis_]);
      // Slice i of each input starts at i*chunk in that input, and the output is filled strictly
      // in order. In the example the output takes bytes 0–12 from the first input and 12–32 from
      // the second, then 32–44 and 44–64 for i=1.
      RETURN_IF_ERROR(
          queue->CopyBuffer(in->buffer().get(), i * chunk, out->buffer().get(), offset, chunk));
      offset += chunk;
    }
  }
  return absl::OkStatus();
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
