/*
 * Builds and evaluates the cast command. `Append` allocates an output whose attributes are the
 * input's converted to the new type and quantisation, then appends a one-input, one-output command
 * wired to both values. `HasSideEffects` lets the engine skip a cast that neither changes the data
 * nor copies it, and `Evaluate` waits for the queue before converting the buffers on the host.
 */
#include "quillmere/device/inference/ir/cast_command.h"

#include "quillmere/device/inference/ir/block.h"
#include "quillmere/device/inference/ir/value_allocator.h"
#include "quillmere/device/inference/ir/copy_util.h"
#include "quillmere/device/inference/tensor_util.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {

absl::StatusOr<CastCommand*> CastCommand::Append(Block* block, Value* input, DataType type,
                                                 QuantizationParams params) {
  // The output is allocated first, so a failed allocation appends no command.
  ASSIGN_OR_RETURN(Value * output,
                   block->value_allocator()->Allocate(input->attr().AsCast(type, params)));
  ASSIGN_OR_RETURN(CastCommand * command, block->AppendCommand<CastCommand>(1, 1));
  command->set_input(0, input);
  command->set_output(0, output);
  return command;
}

BufferUsage CastCommand::buffer_usage() const {
  return BufferUsage::kTransfer | BufferUsage::kMapping;
}

bool CastCommand::HasSideEffects() const {
  const TensorAttr& in = input(0)->attr();
  const TensorAttr& out = output(0)->attr();
  // With the same type and quantisation, a cast is at most a copy, which is only needed when the
  // two values use different buffers.
  if (in.type == out.type && QuantizationParams::Equal(in.quantization, out.quantization)) {
    return !Value::AreBuffersIdentical(input(0), output(0));
  }
  return true;
}

absl::Status CastCommand::Evaluate(DeviceQueue* queue) {
  RETURN_IF_ERROR(queue->Synchronize("CastCommand"));
  // Both values need buffers before the conversion reads one and writes the other.
  RETURN_IF_ERROR(CheckHasBuffer(input(0)));
  RETURN_IF_ERROR(CheckHasBuffer(output(0)));
  RETURN_IF_ERROR(ConvertBuffer(input(0)->attr(), input(0)->buffer().get(), output(0)->attr(),
                                output(0)->buffer().get()));
  return absl::OkStatus();
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
