/*
 * Runs the fusion rewrites in one forward walk over a block. `Run` sends each bitcast, cast or
 * reshape to deduplication, each concat to concat fusion and each split to split fusion. Every
 * rewrite first snapshots a value's users with `UsersOf`, then appends new commands and moves or
 * substitutes them. Uses are redirected with `ReplaceValueUsage` or `ReplaceCommand`, and the
 * original concats and splits stay in the block.
 */
#include "quillmere/device/inference/optimizer/command_fusion_pass.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "absl/log/log.h"
#include "quillmere/device/inference/ir/identity_command.h"
#include "quillmere/device/inference/tensor_attr.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

// The commands using `value`, each once, in use order; taken before the caller starts editing.
std::vector<Command*> UsersOf(const Value* value) {
  // The snapshot is needed because the callers' edits change the use list they would otherwise be
  // iterating. The linear search keeps first-use order, so a command that uses the value twice,
  // such as concat(x, x), appears once.
  std::vector<Command*> users;
  for (const Value::Use* use : value->uses()) {
    if (std::find(users.begin(), users.end(), use->user) == users.end()) {
      users.push_back(use->user);
    }
  }
  return users;
}

}  // namespace

absl::Status CommandFusionPass::Run(Block* block) {
  // The next command is taken after the current one is done: a split fused right after the
  // current one is visited next and may fuse further.
  for (Command* command = block->commands().front(); command != nullptr;
       command = block->commands().next(command)) {
    switch (command->type()) {
      case Command::kBitcast:
      case Command::kCast:
      case Command::kReshape:
        RETURN_IF_ERROR(TryDedupeUnaryCommand(block, command));
        break;
      case Command::kConcat:
        RETURN_IF_ERROR(FuseConcats(block, static_cast<ConcatCommand*>(command)));
        break;
      case Command::kSplit:
        RETURN_IF_ERROR(FuseSplits(block, static_cast<SplitCommand*>(command)));
        break;
      default:
        break;
    }
  }
  return absl::OkStatus();
}

absl::Status CommandFusionPass::TryDedupeUnaryCommand(Block* block, Command* command) {
  Value* result = command->output(0);
  for (Command* other : UsersOf(command->input(0))) {
    // A match needs the same type and output attributes, and `other` must not come before
    // `command`. The first dedupe of an earlier command therefore absorbs all later duplicates.
    if (other == command || other->type() != command->type() ||
        !TensorAttr::Equal(other->output(0)->attr(), result->attr()) ||
        // The identity takes the other command's place and must come after this result.
        block->CompareCommandOrder(command, other) > 0) {
      continue;
    }
    VLOG(2) << "Replacing redundant " << other->DebugStringShort() << " with first found "
            << command->DebugStringShort();
    // The duplicate value is detached from `other` first, so that the identity can take it as its
    // output while its users keep reading it unchanged.
    Value* duplicate = other->output(0);
    other->set_output(0, nullptr);
    ASSIGN_OR_RETURN(IdentityCommand * identity, IdentityCommand::Append(block, result, duplicate));
    // The identity takes the slot where `other` stood in the block.
    RETURN_IF_ERROR(block->ReplaceCommand(other, identity));
  }
  return absl::OkStatus();
}

absl::Status CommandFusionPass::FuseConcats(Block* block, ConcatCommand* concat) {
  Value* result = concat->output(0);
  for (Command* user : UsersOf(result)) {
    if (user->type() != Command::kConcat) continue;
    ConcatCommand* outer = static_cast<ConcatCommand*>(user);
    if (outer->axis() != concat->axis()) continue;
    // Finds the first input of `outer` that is `result`, and only that slot is spliced. For outer
    // = concat(a, r, b) with r = concat(x, y), the inputs become a, x, y, b; for concat(r, r) they
    // become x, y, r.
    int32_t position = 0;
    while (position < outer->input_count() && outer->input(position) != result) ++position;
    std::vector<Value*> inputs;
    for (int32_t i = 0; i < position; ++i) inputs.push_back(outer->input(i));
    for (const Value::Use& use : concat->inputs()) inputs.push_back(use.value);
    for (int32_t i = position + 1; i < outer->input_count(); ++i) inputs.push_back(outer->input(i));
    // The fused concat is appended at the end and then moved right after `outer`, where every one
    // of its inputs is already defined. Because it lands after the current command, `Run` reaches
    // it later and may fuse it further.
    ASSIGN_OR_RETURN(ConcatCommand * fused, ConcatCommand::Append(block, inputs, concat->axis()));
    RETURN_IF_ERROR(block->MoveCommandAfter(outer, fused));
    // Users of `outer` now read `fused`, and `outer` itself stays in the block.
    RETURN_IF_ERROR(block->ReplaceValueUsage(outer->output(0), fused->output(0)));
    VLOG(2) << "Fused " << concat->DebugStringShort() << " and " << outer->DebugStringShort()
            << " into " << fused->DebugStringShort();
  }
  return absl::OkStatus();
}

absl::Status CommandFusionPass::FuseSplits(Block* block, SplitCommand* split) {
  const std::vector<int32_t>& sizes = split->split_size();
  for (int32_t i = 0; i < split->output_count(); ++i) {
    for (Command* user : UsersOf(split->output(i))) {
      if (user->type() != Command::kSplit) continue;
      SplitCommand* inner = static_cast<SplitCommand*>(user);
      if (inner->axis() != split->axis()) continue;
      // A split may cover only a leading part of its input; spliced in, such an inner split
      // would shift every later piece.
      int64_t inner_total = 0;
      for (int32_t size : inner->split_size()) inner_total += size;
      // Example: with sizes [4, 6, 2], piece 1 split again by [2, 4] (total 6) fuses into [4, 2,
      // 4, 2]. An inner split covering only 5 of the 6 would be skipped.
      if (inner_total != sizes[i]) continue;
      std::vector<int32_t> fused_sizes(sizes.begin(), sizes.begin() + i);
      fused_sizes.insert(fused_sizes.end(), inner->split_size().begin(),
                         inner->split_size().end());
      fused_sizes.insert(fused_sizes.end(), sizes.begin() + i + 1, sizes.end());
      ASSIGN_OR_RETURN(SplitCommand * fused,
                       SplitCommand::Append(block, split->input(0), fused_sizes, split->axis()));
      RETURN_IF_ERROR(block->MoveCommandAfter(split, fused));
      const int32_t inner_count = inner->output_count();
      // Pieces before `i` keep their index. Inner pieces k map to `i + k`, and later pieces shift
      // by `inner_count - 1`. In the example, outputs 0 and 2 of `split` map to 0 and 3, and the
      // inner outputs 0 and 1 map to 1 and 2.
      for (int32_t j = 0; j < i; ++j) {
        RETURN_IF_ERROR(block->ReplaceValueUsage(split->output(j), fused->output(j)));
      }
      for (int32_t k = 0; k < inner_count; ++k) {
        RETURN_IF_ERROR(block->ReplaceValueUsage(inner->output(k), fused->output(i + k)));
      }
      for (int32_t j = i + 1; j < split->output_count(); ++j) {
        RETURN_IF_ERROR(
            block->ReplaceValueUsage(split->output(j), fused->output(j - 1 + inner_count)));
      }
      VLOG(2) << "Fused " << split->DebugStringShort() << " and " << inner->DebugStringShort()
              << " into " << fused->DebugStringShort();
    }
  }
  return absl::OkStatus();
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
