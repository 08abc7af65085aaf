/*
 * Gathers slices of a data value along one axis, chosen by a list of indices. Append checks the
 * indices and the axis, builds the output shape, allocates the output with the data's type and
 * quantization, and appends the command. Evaluate accepts only constant indices, reads them as
 * int32 and copies each selected slice into place with a separate queue copy.
 */
#include "quillmere/device/inference/ir/gather_command.h"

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

absl::StatusOr<GatherCommand*> GatherCommand::Append(Block* block, Value* data, Value* indices,
                                                     int axis) {
  // Indices with zero elements are refused before anything else is checked.
  if (indices->shape().element_count() <= 0) {
    return util::InvalidArgumentErrorBuilder() << "Input indices are invalid";
  }
  const Shape& data_shape = data->shape();
  const int rank = data_shape.rank();
  // A negative axis counts from the end: with rank 3, axis -1 becomes 2. The error reports the
  // adjusted value, so -4 is reported as -1.
  if (axis < 0) axis += rank;
  if (axis < 0 || axis >= rank) {
    return util::InvalidArgumentErrorBuilder()
           << "Axis " << axis << " invalid; must be between 0 and " << rank;
  }
  const Shape& indices_shape = indices->shape();
  // The output rank is the data rank minus one plus the indices' rank; for example, data of rank 4
  // with indices of rank 3 gives rank 6.
  if (rank - 1 + indices_shape.rank() > Shape::kMaxRank) {
    return util::InvalidArgumentErrorBuilder() << "Gather result has more than 6 dimensions";
  }
  // For example, data [4,3,5] with indices [2,7] on axis 1 gives [4,2,7,5].
  Shape shape;
  for (int i = 0; i < axis; ++i) shape.push_back(data_shape[i]);
  for (int dim : indices_shape) shape.push_back(dim);
  for (int i = axis + 1; i < rank; ++i) shape.push_back(data_shape[i]);
  ASSIGN_OR_RETURN(Value * output, block->value_allocator()->Allocate(TensorAttr(
                                       data->data_type(), shape, data->attr().quantization)));
  ASSIGN_OR_RETURN(GatherCommand * command, block->AppendCommand<GatherCommand>(2, 1));
  command->set_input(0, data);
  command->set_input(1, indices);
  command->set_output(0, output);
  command->axis_ = axis;
  return command;
}

absl::Status GatherCommand::AddUsedResources(ResourceSet* resource_set) const {
  // The buffer of constant indices is not registered; data and output buffers are registered only
  // when they exist.
  if (input(0)->buffer() != nullptr) resource_set->Add(std::shared_ptr<Resource>(input(0)->buffer()));
  if (!input(1)->is_constant() && input(1)->buffer() != nullptr) {
    resource_set->Add(std::shared_ptr<Resource>(input(1)->buffer()));
  }
  for (const Value* value : outputs()) {
    if (value != nullptr && value->buffer() != nullptr) {
      resource_set->Add(std::shared_ptr<Resource>(value->buffer()));
    }
  }
  return absl::OkStatus();
}

void GatherCommand::AppendDebugStringInputs(NUVIOx_strings::OStringStream* stream) const {
  // The debug input list ends with the resolved axis.
  Command::AppendDebugStringInputs(stream);
  *stream << ", " << axis_;
}

void GatherCommand::SerializeDebugJsonFields(NUVIOx_strings::OStringStream* stream) const {
  Command::SerializeDebugJsonFields(stream);
  *stream << "\"axis\": " << axis_ << ", ";
}

absl::Status GatherCommand::Evaluate(DeviceQueue* queue) {
  Value* data = input(0);
  Value* indices = input(1);
  // Only constant indices can be read here, at evaluation time.
  if (!indices->is_constant()) {
    return util::UnimplementedErrorBuilder() << "Dynamic gather not yet implemented";
  }
  RETURN_IF_ERROR(CheckHasBuffer(data));
  RETURN_IF_ERROR(CheckHasBuffer(output(0)));
  const Shape& shape = data->shape();
  // With data [2,4,3] of float32 on axis 1 and indices (3,0): extent is 4, outer is 2 and chunk is
  // 3 elements of 4 bytes, which is 12 bytes.
  const int64_t count = indices->shape().element_count();
  const int64_t extent = shape[axis_];
  const int64_t outer = static_cast<int64_t>(DimensionProduct(shape, 0, axis_));
  const int64_t chunk = static_cast<int64_t>(DimensionProduct(shape, axis_ + 1, shape.rank()) *
                                             DataTypeSize(data->data_type()));
  ASSIGN_OR_RETURN(std::vector<int32_t> index, ReadIndices(indices, count));
  Buffer* source = data->buffer().get();
  Buffer* target = output(0)->buffer().get();
  // The output holds outer blocks, each with count chunks in index order. For i=1 and j=0 the copy
  // reads from 12*(4*1+3)=84 and writes to 12*(2*1+0)=24.
  for (int64_t i = 0; i < outer; ++i) {
    for (int64_t j = 0; j < count; ++j) {
      // Signed: a negative index gives an offset the queue's range check refuses.
      const int64_t source_offset = chunk * (extent * i + index[j]);
      RETURN_IF_ERROR(queue->CopyBuffer(source, static_cast<uint64_t>(source_offset), target,
                                        static_cast<uint64_t>(chunk * (count * i + j)),
                                        static_cast<uint64_t>(chunk)));
    }
  }
  return absl::OkStatus();
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
