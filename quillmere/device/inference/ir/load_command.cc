/*
 * Reads a fixed byte range of a buffer into a new value. Append takes the subspan first, so an
 * out-of-range request allocates and appends nothing. Evaluate copies the whole subspan into the
 * output's buffer, starting at offset 0. The subspan is registered as a used resource along with
 * the base class's resources.
 */
#include "quillmere/device/inference/ir/load_command.h"

#include <utility>

#include "quillmere/device/inference/ir/block.h"
#include "quillmere/device/inference/ir/value_allocator.h"
#include "quillmere/device/inference/ir/copy_util.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {

absl::StatusOr<LoadCommand*> LoadCommand::Append(Block* block, TensorAttr attr,
                                                 std::shared_ptr<Buffer> buffer,
                                                 uint64_t offset) {
  // The range is the attribute's byte size, so int32 [2,3] at offset 8 takes 24 bytes, from byte 8
  // to byte 32.
  ASSIGN_OR_RETURN(std::shared_ptr<Buffer> range,
                   Buffer::Subspan(buffer, offset, AttrByteSize(attr)));
  ASSIGN_OR_RETURN(Value * value, block->value_allocator()->Allocate(std::move(attr)));
  ASSIGN_OR_RETURN(LoadCommand * command, block->AppendCommand<LoadCommand>(0, 1));
  command->buffer_ = std::move(range);
  command->set_output(0, value);
  return command;
}

bool LoadCommand::HasSideEffects() const {
  const Value* out = output(0);
  // A missing output is compared as a null buffer.
  return !Value::AreBuffersIdentical(buffer_.get(), out == nullptr ? nullptr : out->buffer().get());
}

absl::Status LoadCommand::AddUsedResources(ResourceSet* resource_set) const {
  RETURN_IF_ERROR(Command::AddUsedResources(resource_set));
  // The base class does not see the source range, so it is added here.
  if (buffer_ != nullptr) resource_set->Add(std::shared_ptr<Resource>(buffer_));
  return absl::OkStatus();
}

void LoadCommand::AppendDebugStringInputs(NUVIOx_strings::OStringStream* stream) const {
  Command::AppendDebugStringInputs(stream);
  *stream << buffer_->DebugStringShort();
}

void LoadCommand::AppendDebugStringDetails(NUVIOx_strings::OStringStream* stream) const {
  *stream << "  source: " << buffer_->DebugString() << "\n";
  Command::AppendDebugStringDetails(stream);
}

void LoadCommand::SerializeDebugJsonFields(NUVIOx_strings::OStringStream* stream) const {
  Command::SerializeDebugJsonFields(stream);
  *stream << "\"buffer\": ";
  buffer_->SerializeDebugJson(stream);
  *stream << ", ";
}

absl::Status LoadCommand::Evaluate(DeviceQueue* queue) {
  RETURN_IF_ERROR(CheckHasBuffer(output(0)));
  // The subspan's length equals the attribute's byte size from Append, so the output receives
  // exactly one value.
  RETURN_IF_ERROR(
      queue->CopyBuffer(buffer_.get(), 0, output(0)->buffer().get(), 0, buffer_->byte_length()));
  return absl::OkStatus();
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
