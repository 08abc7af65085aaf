// `TransientAllocationPass`: gives every value a placed block computes a buffer.
//
// Walking the block in order, each output either shares a buffer that already exists (the input
// of a pass-through command at its last use, a load's source, the destination of a later store)
// or gets a reservation from a transient buffer allocator, bound to real storage only when the
// block is evaluated. Sharing never lets a write reach memory that a value still to be read
// lives in: a load keeps its own buffer when its source is stored to before its last read, and
// an output is not written into a store's target while an earlier value there is still read.
// After a value's last use its reservation is discarded so later values can reuse the memory.
// Inputs that the consuming queue's allocator cannot use are first copied (an identity) into a
// fresh reservation on that queue.
//
// Modes (bits): `kTransientAliasing` enables the sharing above; `kTransientArena` reserves from
// an `ArenaBufferAllocator` (first-fit pages, reuse) instead of one buffer per value.
//
//   TransientAllocationPass pass(TransientAllocationPass::kTransientAliasing |
//                                TransientAllocationPass::kTransientArena);
//   RETURN_IF_ERROR(pass.Run(block));
#ifndef QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_TRANSIENT_ALLOCATION_PASS_H_
#define QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_TRANSIENT_ALLOCATION_PASS_H_

#include <cstdint>

#include "absl/status/status.h"
#include "quillmere/device/inference/ir/block.h"
#include "quillmere/device/inference/optimizer/block_pass.h"
#include "quillmere/device/inference/optimizer/transient_buffer_allocator.h"

namespace quillmere {
namespace device {
namespace inference {

class TransientAllocationPass : public BlockPass {
 public:
  static constexpr uint32_t kTransientAliasing = 1;
  static constexpr uint32_t kTransientArena = 2;

  explicit TransientAllocationPass(uint32_t mode) : mode_(mode) {}

  // FailedPrecondition "TransientAllocationPass requires that all commands have been placed
  // prior to running; command is missing placement: <command>"; allocator, value, block and builder errors unchanged (the block
  // is left as far as the pass got).
  absl::Status Run(Block* block) override;

 private:
  absl::Status AliasPassThrough(Command* command, Allocator* allocator);
  absl::Status CopyCrossQueueInputs(Block* block, Command* command, Allocator* allocator,
                                    BufferUsage usage, TransientBufferAllocator* transient);
  absl::Status AllocateOutputs(Block* block, Command* command, Allocator* allocator,
                               BufferUsage usage, TransientBufferAllocator* transient);
  void DiscardLastUses(Command* command, TransientBufferAllocator* transient);

  const uint32_t mode_;
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_TRANSIENT_ALLOCATION_PASS_H_
