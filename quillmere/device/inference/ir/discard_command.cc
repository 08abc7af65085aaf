/*
 * Records a command with no inputs or outputs that holds a shared buffer, whose contents are
 * declared dead. The buffer is reported as a used resource and shown in the short, detailed and
 * JSON debug forms. When evaluated, the queue is asked to discard the buffer.
 */
#include "quillmere/device/inference/ir/discard_command.h"

#include <utility>

#include "quillmere/device/inference/ir/block.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {

absl::StatusOr<DiscardCommand*> DiscardCommand::Append(Block* block,
                                                       std::shared_ptr<Buffer> buffer) {
  // Zero inputs and zero outputs; the buffer is the only operand, set once the command exists in
  // the block.
  ASSIGN_OR_RETURN(DiscardCommand * command, block->AppendCommand<DiscardCommand>(0, 0));
  command->buffer_ = std::move(buffer);
  return command;
}

absl::Status DiscardCommand::AddUsedResources(ResourceSet* resource_set) const {
  RETURN_IF_ERROR(Command::AddUsedResources(resource_set));
  // A null buffer adds nothing, although the debug writers below dereference it unchecked.
  if (buffer_ != nullptr) resource_set->Add(std::shared_ptr<Resource>(buffer_));
  return absl::OkStatus();
}

void DiscardCommand::AppendDebugStringInputs(NUVIOx_strings::OStringStream* stream) const {
  Command::AppendDebugStringInputs(stream);
  *stream << buffer_->DebugStringShort();
}

void DiscardCommand::AppendDebugStringDetails(NUVIOx_strings::OStringStream* stream) const {
  *stream << "  buffer: " << buffer_->DebugString() << "\n";
  Command::AppendDebugStringDetails(stream);
}

void DiscardCommand::SerializeDebugJsonFields(NUVIOx_strings::OStringStream* stream) const {
  Command::SerializeDebugJsonFields(stream);
  *stream << "\"buffer\": ";
  buffer_->SerializeDebugJson(stream);
  *stream << ", ";
}

absl::Status DiscardCommand::Evaluate(DeviceQueue* queue) {
  // The queue's error, if any, is returned unchanged.
  RETURN_IF_ERROR(queue->DiscardBuffer(buffer_.get()));
  return absl::OkStatus();
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
