/*
 * Records the writing of a value into a byte range of a buffer. The tensor overload of `Append`
 * checks attributes and shape, then passes to the buffer overload. That overload cuts the target
 * range, then appends a command with one input and no outputs. `Evaluate` picks one of three
 * paths: a constant single-element source fills the whole range, a non-constant scalar smaller
 * than the range is rejected, and any other source has its buffer copied to the start of the
 * range. When the source buffer already covers exactly the target bytes, the store reports no side
 * effect.
 */
#include "quillmere/device/inference/ir/store_command.h"

#include <utility>

#include "absl/status/status.h"
#include "quillmere/device/inference/ir/block.h"
#include "quillmere/device/inference/ir/copy_util.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {

absl::StatusOr<StoreCommand*> StoreCommand::Append(Block* block, Value* source,
                                                   const Tensor& target) {
  RETURN_IF_ERROR(CheckTensorCompatibility(source->attr(), target.attr()));
  const Shape& from = source->shape();
  const Shape& to = target.attr().shape;
  // A rank-0 source skips the shape check so it can be broadcast over any target shape; a source
  // of shape [2,3] stored into [2,3] passes, while one stored into [3,2] fails.
  if (from.rank() >= 1 && !(from == to)) {
    return absl::InvalidArgumentError("Source tensor " + from.DebugString() +
                                      " does not match store target " + to.DebugString());
  }
  return Append(block, source, target.buffer(), 0, AttrByteSize(target.attr()));
}

absl::StatusOr<StoreCommand*> StoreCommand::Append(Block* block, Value* source,
                                                   std::shared_ptr<Buffer> buffer,
                                                   uint64_t offset, uint64_t length) {
  // The range is cut before the command is appended, so a bad offset or length returns its error
  // with nothing added to the block.
  ASSIGN_OR_RETURN(std::shared_ptr<Buffer> range, Buffer::Subspan(buffer, offset, length));
  ASSIGN_OR_RETURN(StoreCommand * command, block->AppendCommand<StoreCommand>(1, 0));
  command->set_input(0, source);
  command->buffer_ = std::move(range);
  return command;
}

bool StoreCommand::IsBroadcast() const {
  const Value* source = input(0);
  // For example, a 4-byte f32 scalar stored into a [2,2] f32 target of 16 bytes is a broadcast;
  // stored into a 4-byte target it is not.
  return source->shape().rank() == 0 && buffer_ != nullptr &&
         DataTypeSize(source->data_type()) < buffer_->byte_length();
}

bool StoreCommand::HasSideEffects() const {
  const Value* source = input(0);
  // A null source or a source without a buffer gives false from `AreBuffersIdentical`, so the
  // store counts as having a side effect.
  return !Value::AreBuffersIdentical(source == nullptr ? nullptr : source->buffer().get(),
                                     buffer_.get());
}

absl::Status StoreCommand::AddUsedResources(ResourceSet* resource_set) const {
  RETURN_IF_ERROR(Command::AddUsedResources(resource_set));
  // The target range is reported as used in addition to whatever the base command adds.
  if (buffer_ != nullptr) resource_set->Add(std::shared_ptr<Resource>(buffer_));
  return absl::OkStatus();
}

void StoreCommand::AppendDebugStringAttribs(NUVIOx_strings::OStringStream* stream) const {
  if (IsBroadcast()) *stream << "_broadcast";
}

void StoreCommand::AppendDebugStringInputs(NUVIOx_strings::OStringStream* stream) const {
  Command::AppendDebugStringInputs(stream);
  *stream << ", " << buffer_->DebugStringShort();
}

void StoreCommand::AppendDebugStringDetails(NUVIOx_strings::OStringStream* stream) const {
  Command::AppendDebugStringDetails(stream);
  *stream << "  target: " << buffer_->DebugString() << "\n";
}

void StoreCommand::SerializeDebugJsonFields(NUVIOx_strings::OStringStream* stream) const {
  Command::SerializeDebugJsonFields(stream);
  *stream << "\"buffer\": ";
  buffer_->SerializeDebugJson(stream);
  *stream << ", ";
}

absl::Status StoreCommand::Evaluate(DeviceQueue* queue) {
  Value* source = input(0);
  // The element count is 1 for shapes such as [1] or [1,1] as well as rank 0, so any constant
  // one-element source takes this fill path.
  if (source->shape().element_count() == 1 && source->is_constant()) {
    ASSIGN_OR_RETURN(ScalarValue scalar, source->AsScalarValue());
    RETURN_IF_ERROR(queue->FillBuffer(buffer_.get(), 0, buffer_->byte_length(), scalar));
    return absl::OkStatus();
  }
  // Only a non-constant source can reach here as a broadcast, because a constant rank-0 source was
  // handled by the fill above.
  if (IsBroadcast()) {
    return absl::UnimplementedError(
        "StoreCommand does not yet support broadcasting non-constant scalars");
  }
  RETURN_IF_ERROR(CheckHasBuffer(source));
  // The copy length is the source buffer's byte length, written from offset 0 of the target range.
  RETURN_IF_ERROR(queue->CopyBuffer(source->buffer().get(), 0, buffer_.get(), 0,
                                    source->buffer()->byte_length()));
  return absl::OkStatus();
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
