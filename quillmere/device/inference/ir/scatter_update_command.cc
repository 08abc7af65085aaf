/*
 * Scatter-update commands copy rows of an updates value into an output at row positions read from
 * a constant 1-D index value. Append checks the index rank, the element compatibility of data and
 * updates, and their ranks. It then allocates an output with the data's attributes and wires three
 * inputs to one output. Evaluate reads the indices and issues one queue copy per update row.
 * AddUsedResources reports the buffers those copies touch.
 */
#include "quillmere/device/inference/ir/scatter_update_command.h"

#include <memory>
#include <vector>

#include "absl/status/status.h"
#include "quillmere/device/inference/ir/block.h"
#include "quillmere/device/inference/ir/copy_util.h"
#include "quillmere/device/inference/ir/value_allocator.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {

absl::StatusOr<ScatterUpdateCommand*> ScatterUpdateCommand::Append(Block* block, Value* data,
                                                                   Value* indices,
                                                                   Value* updates) {
  if (indices->shape().rank() != 1) {
    return util::UnimplementedErrorBuilder()
           << "ScatterUpdate currently only supports 1-D indices";
  }
  RETURN_IF_ERROR(CheckTensorCompatibility(data->attr(), updates->attr()));
  // Only ranks are compared: [5,2] data with [2,2] updates passes, and a [2] row is refused.
  if (data->shape().rank() != updates->shape().rank()) {
    return util::InvalidArgumentErrorBuilder()
           << "Input inner shape and update element shape mismatch; input: "
           << data->DebugStringShort() << ", updates: " << updates->DebugStringShort();
  }
  ASSIGN_OR_RETURN(Value * output, block->value_allocator()->Allocate(data->attr()));
  ASSIGN_OR_RETURN(ScatterUpdateCommand * command,
                   block->AppendCommand<ScatterUpdateCommand>(3, 1));
  command->set_input(0, data);
  command->set_input(1, indices);
  command->set_input(2, updates);
  command->set_output(0, output);
  return command;
}

absl::Status ScatterUpdateCommand::AddUsedResources(ResourceSet* resource_set) const {
  for (int32_t i = 0; i < input_count(); ++i) {
    const Value* value = input(i);
    // Input 1 is the indices; Evaluate never hands their buffer to a queue copy, so constant ones
    // are skipped.
    if (i == 1 && value->is_constant()) continue;
    if (value->buffer() != nullptr) resource_set->Add(std::shared_ptr<Resource>(value->buffer()));
  }
  for (const Value* value : outputs()) {
    if (value != nullptr && value->buffer() != nullptr) {
      resource_set->Add(std::shared_ptr<Resource>(value->buffer()));
    }
  }
  return absl::OkStatus();
}

absl::Status ScatterUpdateCommand::Evaluate(DeviceQueue* queue) {
  Value* data = input(0);
  Value* indices = input(1);
  Value* updates = input(2);
  if (!indices->is_constant()) {
    return util::UnimplementedErrorBuilder() << "Dynamic ScatterUpdate not yet implemented";
  }
  RETURN_IF_ERROR(CheckHasBuffer(updates));
  RETURN_IF_ERROR(CheckHasBuffer(output(0)));
  const Shape& shape = data->shape();
  const int64_t count = indices->shape()[0];
  // Bytes per row are the product of every dimension after the first times the element size; [5,2]
  // of f32 gives 2 * 4 = 8.
  const int64_t row = static_cast<int64_t>(DimensionProduct(shape, 1, shape.rank()) *
                                           DataTypeSize(data->data_type()));
  // A negative count reads zero indices, and the loop below then copies nothing.
  ASSIGN_OR_RETURN(std::vector<int32_t> index, ReadIndices(indices, count < 0 ? 0 : count));
  Buffer* source = updates->buffer().get();
  Buffer* target = output(0)->buffer().get();
  for (int64_t i = 0; i < count; ++i) {
    // Signed: a negative index gives an offset the queue's range check refuses.
    const int64_t target_offset = row * index[i];
    // Update row i starts at row * i in the updates buffer; with row 8 and indices {4, 1}, update
    // row 0 goes to byte 32 and update row 1 to byte 8.
    RETURN_IF_ERROR(queue->CopyBuffer(source, static_cast<uint64_t>(row * i), target,
                                      static_cast<uint64_t>(target_offset),
                                      static_cast<uint64_t>(row)));
  }
  return absl::OkStatus();
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
