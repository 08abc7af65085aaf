/*
 * Turns the encoders queued by Merge into one evaluated block. CombinePendingBlocks folds every
 * later encoder's block into the first one's. OptimizeBlock then runs the pass table selected by
 * --command_buffer_opt, and EvaluateBlock evaluates the result and notifies the caller's fence.
 * The pending encoders own the blocks, so the combined block lives only until Reset destroys them,
 * and EvaluateBlock calls Reset only after a successful run. A negative level skips every pass,
 * level-0 ones included, and leaves commands without a queue, which EvaluateBlock reports as an
 * error.
 */
#include "quillmere/device/inference/command_buffer.h"

#include <functional>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/log/log.h"
#include "absl/log/vlog_is_on.h"
#include "quillmere/device/inference/optimizer/block_pass.h"
#include "quillmere/device/inference/optimizer/buffer_copy_elision_pass.h"
#include "quillmere/device/inference/optimizer/command_fusion_pass.h"
#include "quillmere/device/inference/optimizer/constant_allocation_pass.h"
#include "quillmere/device/inference/optimizer/constant_propagation_pass.h"
#include "quillmere/device/inference/optimizer/cross_queue_transfer_insertion_pass.h"
#include "quillmere/device/inference/optimizer/dead_command_elimination_pass.h"
#include "quillmere/device/inference/optimizer/device_placement_pass.h"
#include "quillmere/device/inference/optimizer/dispatch_coalescing_pass.h"
#include "quillmere/device/inference/optimizer/identity_simplification_pass.h"
#include "quillmere/device/inference/optimizer/redundant_access_elimination_pass.h"
#include "quillmere/device/inference/optimizer/transient_allocation_pass.h"
#include "quillmere/device/inference/resource_set.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

ABSL_FLAG(int32_t, command_buffer_opt, 3,
          "Optimization level of command buffers: a pass runs when the level reaches its minimum");
ABSL_FLAG(bool, command_buffer_validation, false,
          "Validate command blocks before and after every optimization pass");
ABSL_FLAG(int32_t, command_buffer_tracing, 0,
          "Trace scopes around command buffer merging, optimization and evaluation");

namespace quillmere {
namespace device {
namespace inference {
namespace {

// One row of the pass table: the pass runs only when the level is at least min_level, and name
// appears in the verbose log lines and in error messages.
struct PassEntry {
  int min_level;
  const char* name;
  std::function<absl::Status(Block*)> run;
};

// Builds the fourteen passes in the order they run. Identity simplification appears three times
// and dead-command elimination twice, each at its own position in the sequence.
std::vector<PassEntry> BuildPassTable(int level, DevicePlacementResolver* resolver) {
  // Example: level 3 gives kTransientAliasing | kTransientArena and level 2 gives 0. The value is
  // captured by the TransientAllocationPass lambda below.
  const uint32_t transient_mode =
      level >= 3 ? TransientAllocationPass::kTransientAliasing |
                       TransientAllocationPass::kTransientArena
                 : 0;
  return {
      {1, "ConstantPropagationPass", &BlockPass::Apply<ConstantPropagationPass>},
      {2, "RedundantAccessEliminationPass", &BlockPass::Apply<RedundantAccessEliminationPass>},
      {2, "IdentitySimplificationPass", &BlockPass::Apply<IdentitySimplificationPass>},
      {2, "DispatchCoalescingPass", &BlockPass::Apply<DispatchCoalescingPass>},
      {2, "CommandFusionPass", &BlockPass::Apply<CommandFusionPass>},
      {2, "IdentitySimplificationPass", &BlockPass::Apply<IdentitySimplificationPass>},
      {1, "DeadCommandEliminationPass", &BlockPass::Apply<DeadCommandEliminationPass>},
      {0, "DevicePlacementPass",
       [resolver](Block* block) { return DevicePlacementPass(resolver).Run(block); }},
      {0, "ConstantAllocationPass", &BlockPass::Apply<ConstantAllocationPass>},
      {0, "TransientAllocationPass",
       [transient_mode](Block* block) { return TransientAllocationPass(transient_mode).Run(block); }},
      {0, "CrossQueueTransferInsertionPass", &BlockPass::Apply<CrossQueueTransferInsertionPass>},
      {2, "BufferCopyElisionPass", &BlockPass::Apply<BufferCopyElisionPass>},
      {2, "IdentitySimplificationPass", &BlockPass::Apply<IdentitySimplificationPass>},
      {2, "DeadCommandEliminationPass", &BlockPass::Apply<DeadCommandEliminationPass>},
  };
}

}  // namespace

// Dropping pending encoders here also covers those left behind by a failed Evaluate.
CommandBuffer::~CommandBuffer() { Reset().IgnoreError(); }

absl::Status CommandBuffer::Reset() {
  // Destroying the encoders destroys their blocks, so any Block* obtained from
  // CombinePendingBlocks is invalid afterwards.
  pending_.clear();
  return absl::OkStatus();
}

absl::Status CommandBuffer::Merge(std::unique_ptr<CommandEncoder> encoder) {
  // Merge order decides command order, because later encoders' blocks are merged after earlier
  // ones.
  pending_.push_back(std::move(encoder));
  return absl::OkStatus();
}

absl::StatusOr<Block*> CommandBuffer::CombinePendingBlocks() const {
  // Nothing pending yields a null block rather than an error, and Evaluate treats that as nothing
  // to do.
  if (pending_.empty()) return static_cast<Block*>(nullptr);
  // Every merge targets the first encoder's block, so that block is mutated even though this
  // method is const.
  Block* block = pending_.front()->block();
  for (CommandEncoder* encoder = pending_.next(pending_.front()); encoder != nullptr;
       encoder = pending_.next(encoder)) {
    // A merge failure returns at that encoder, while the encoders before it are already merged
    // into the first block.
    RETURN_IF_ERROR(block->MergeFrom(encoder->block()));
  }
  return block;
}

absl::Status CommandBuffer::OptimizeBlock(Block* block) const {
  const int level = absl::GetFlag(FLAGS_command_buffer_opt);
  const bool validate = absl::GetFlag(FLAGS_command_buffer_validation);
  // The table is rebuilt on each call, so a changed flag takes effect on the next optimisation.
  const std::vector<PassEntry> passes = BuildPassTable(level, resolver_);
  VLOG(2) << "CommandBuffer unoptimized input:\n" << block->DebugStringShort() << "\n\n";
  if (validate) {
    // Validating before any pass tells a malformed input apart from a pass that breaks the block.
    RETURN_IF_ERROR(block->Validate()) << "Validation failed on unoptimized input buffer";
  }
  for (const PassEntry& pass : passes) {
    // Once a pass empties the block no later pass runs, DevicePlacementPass included, and
    // EvaluateBlock handles the empty block itself.
    if (block->commands().empty()) return absl::OkStatus();
    // Example: at level 1 the eight level-2 passes are skipped and the other six run; at level -1
    // all fourteen are skipped.
    if (level < pass.min_level) {
      VLOG(2) << "Skipping pass " << pass.name << " as it requires at least --command_buffer_opt="
              << pass.min_level;
      continue;
    }
    VLOG(2) << "Applying pass " << pass.name << " to commands...";
    RETURN_IF_ERROR(pass.run(block)) << "Optimization pass " << pass.name << " failed";
    // Level 3 prints the full dump after each pass and level 2 the short one. These dumps go
    // straight to stderr, not through the log.
    if (VLOG_IS_ON(3)) {
      std::cerr << "Completed pass " << pass.name << ":\n" << block->DebugString() << "\n\n";
    } else if (VLOG_IS_ON(2)) {
      std::cerr << "Completed pass " << pass.name << ":\n" << block->DebugStringShort() << "\n\n";
    }
    if (validate) {
      RETURN_IF_ERROR(block->Validate()) << "Validation failed after applying pass " << pass.name;
    }
  }
  return absl::OkStatus();
}

absl::Status CommandBuffer::Evaluate(Fence* fence) {
  ASSIGN_OR_RETURN(Block * block, CombinePendingBlocks());
  // Null means nothing was pending, so the fence is neither bound nor notified.
  if (block == nullptr) return absl::OkStatus();
  return EvaluateBlock(block, fence);
}

absl::Status CommandBuffer::EvaluateBlock(Block* block, Fence* fence) {
  RETURN_IF_ERROR(OptimizeBlock(block));
  if (VLOG_IS_ON(2)) {
    std::cerr << "Evaluating command buffer:\n" << block->DebugString() << "\n\n";
  } else if (VLOG_IS_ON(1)) {
    std::cerr << "Evaluating command buffer:\n" << block->DebugStringShort() << "\n\n";
  }
  // An empty block has no last command to take a queue from, so the fence is notified on whatever
  // queue the resolver returns for a default placement.
  if (block->commands().empty()) {
    ASSIGN_OR_RETURN(DeviceQueue * queue, resolver_->Resolve(DevicePlacement()));
    RETURN_IF_ERROR(queue->NotifyFence(fence));
    return Reset();
  }
  // Resources gathered during evaluation are handed to the fence, which keeps them alive until it
  // is notified.
  auto resources = std::make_unique<ResourceSet>();
  EvaluationContext context;
  context.resource_set = resources.get();
  RETURN_IF_ERROR(block->Evaluate(&context));
  RETURN_IF_ERROR(fence->AttachResourceSet(std::move(resources)));
  // The fence is notified on the queue of the last command in block order. That queue comes from
  // placement, so a block that skipped DevicePlacementPass has none.
  DeviceQueue* last_queue = block->commands().back()->device_queue();
  if (last_queue == nullptr) {
    return util::FailedPreconditionErrorBuilder()
           << "Command has not yet been placed; no target device queue";
  }
  RETURN_IF_ERROR(last_queue->NotifyFence(fence));
  // Reset runs only on success; every early return above leaves the encoders pending.
  return Reset();
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
