/*
 * Walks the block once. For each constant command it asks the allocator of its queue's driver for
 * a constant buffer, passing the usage the value's users need together with the buffer the value
 * already has. The value is reassigned only when a different buffer comes back. Placement must
 * come first: the first unplaced constant stops the pass, and later commands are left unvisited.
 */
#include "quillmere/device/inference/optimizer/constant_allocation_pass.h"

#include <memory>

#include "absl/log/log.h"
#include "quillmere/device/inference/allocator.h"
#include "quillmere/device/inference/device_driver.h"
#include "quillmere/device/inference/ir/command.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {

absl::Status ConstantAllocationPass::Run(Block* block) {
  for (Command* command : block->commands()) {
    if (command->type() != Command::kConstant) continue;
    if (command->device_queue() == nullptr) {
      return util::FailedPreconditionErrorBuilder()
             << "ConstantAllocationPass requires that all commands have been placed prior to "
                "running; command is missing placement: "
             << command->DebugStringShort();
    }
    Allocator* allocator = command->device_queue()->driver()->allocator();
    Value* value = command->output(0);
    ASSIGN_OR_RETURN(std::shared_ptr<Buffer> buffer,
                     allocator->AllocateConstant(value->ComputeBufferUsage(), value->buffer()));
    // The check compares pointers, so an allocator that returns the value's own buffer causes no
    // reassignment.
    if (buffer != value->buffer()) {
      VLOG(2) << "Reallocated constant buffer from " << command->DebugStringShort()
              << " for use on device as " << buffer->DebugString();
      RETURN_IF_ERROR(value->MakeBuffer(std::move(buffer)));
    }
  }
  return absl::OkStatus();
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
