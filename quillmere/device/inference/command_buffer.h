// `CommandBuffer`: where recorded work becomes device work.
//
// The scheduler merges command encoders into a command buffer; `Evaluate` combines their blocks
// into one (the first encoder's block receives the others' commands), runs the fixed table of
// fourteen optimisation passes over it (which of them run depends on `--command_buffer_opt`),
// evaluates every command on the queue it was placed on, and ties the evaluation to a fence:
//
//   CommandBuffer buffer(&resolver);
//   RETURN_IF_ERROR(buffer.Merge(std::move(encoder)));
//   RETURN_IF_ERROR(buffer.Evaluate(&fence));   // the caller then waits on the fence
//
// The fence keeps every buffer and resource the evaluation used alive until it is notified.
// After a successful evaluation the buffer is empty again; after a failure the encoders stay
// pending until `Reset` or destruction.
//
// Flags: `--command_buffer_opt` (default 3) is the optimisation level; `--command_buffer_validation`
// validates the block before the first pass and after every pass that ran;
// `--command_buffer_tracing` gates trace scopes, which this build does not record.
//
// Not thread-safe and lock-free: one thread at a time uses a command buffer.
#ifndef QUILLMERE_DEVICE_INFERENCE_COMMAND_BUFFER_H_
#define QUILLMERE_DEVICE_INFERENCE_COMMAND_BUFFER_H_

#include <cstdint>
#include <memory>

#include "absl/flags/declare.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "quillmere/device/inference/command_encoder.h"
#include "quillmere/device/inference/device_placement_resolver.h"
#include "quillmere/device/inference/fence.h"
#include "quillmere/device/inference/ir/block.h"

ABSL_DECLARE_FLAG(int32_t, command_buffer_opt);
ABSL_DECLARE_FLAG(bool, command_buffer_validation);
ABSL_DECLARE_FLAG(int32_t, command_buffer_tracing);

namespace quillmere {
namespace device {
namespace inference {

class CommandBuffer {
 public:
  // `resolver` is borrowed and must outlive the command buffer.
  explicit CommandBuffer(DevicePlacementResolver* resolver) : resolver_(resolver) {}
  CommandBuffer(const CommandBuffer&) = delete;
  CommandBuffer& operator=(const CommandBuffer&) = delete;
  ~CommandBuffer();

  // Destroys every pending encoder. Always OK.
  absl::Status Reset();
  // Appends `encoder` to the pending list; nothing is examined. Always OK.
  absl::Status Merge(std::unique_ptr<CommandEncoder> encoder);

  // The first pending encoder's block after merging the later encoders' blocks into it, or null
  // when nothing is pending. A merge failure is returned.
  absl::StatusOr<Block*> CombinePendingBlocks() const;
  // Runs the pass table over `block`. Errors: a validation failure with "Validation failed on
  // unoptimized input buffer" or "Validation failed after applying pass <name>" appended; a
  // pass's error with "Optimization pass <name> failed" appended.
  absl::Status OptimizeBlock(Block* block) const;

  // Combines, optimises and evaluates the pending work under `fence`. Nothing pending: OK and the
  // fence is untouched.
  absl::Status Evaluate(Fence* fence);
  // Optimises and evaluates `block`, then notifies `fence` on the last command's queue (on the
  // default queue when optimisation left no command) and resets. Errors are returned unchanged.
  absl::Status EvaluateBlock(Block* block, Fence* fence);

  bool empty() const { return pending_.empty(); }

 private:
  DevicePlacementResolver* resolver_;
  CommandEncoderList pending_;
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_COMMAND_BUFFER_H_
