/*
 * Removes commands that forward their input unchanged by pointing every user of the result at the
 * source value, in one forward walk over the block. Run asks FindPassThrough about each command,
 * which hands splits to FindSplitConcat. CanReplaceAcrossAllocators then decides whether the
 * source's buffer can stand in for the result's. Only non-split pass-throughs are erased; for a
 * split pattern the users of the concat are redirected and both commands stay.
 */
#include "quillmere/device/inference/optimizer/identity_simplification_pass.h"

#include "absl/log/log.h"
#include "quillmere/device/inference/allocator.h"
#include "quillmere/device/inference/buffer.h"
#include "quillmere/device/inference/tensor_attr.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {

// Follows uses from the split's first output through identities until it reaches a concat. The
// concat must take exactly the split's own outputs, in order, and produce the split input's
// attributes. For example, a [6, 2] split into two halves and concatenated in order matches, but
// concatenating the halves swapped fails the order check.
bool IdentitySimplificationPass::FindSplitConcat(Command* split, PassThrough* found) {
  if (split->output_count() == 0) return false;
  Value* current = split->output(0);
  Command* concat = nullptr;
  while (concat == nullptr) {
    Value* through = nullptr;
    // Uses are scanned in order, and the first identity or concat use decides the path; later uses
    // are not considered.
    for (Value::Use* use : current->uses()) {
      if (use->user->type() == Command::kIdentity) {
        through = use->user->output(0);
        break;
      }
      if (use->user->type() == Command::kConcat) {
        concat = use->user;
        break;
      }
    }
    if (concat != nullptr) break;
    // No identity or concat among the uses means there is no round trip.
    if (through == nullptr) return false;
    current = through;
  }
  if (concat->input_count() != split->output_count()) return false;
  if (!TensorAttr::Equal(split->input(0)->attr(), concat->output(0)->attr())) return false;
  for (int32_t i = 0; i < concat->input_count(); ++i) {
    if (concat->input(i) != split->output(i)) return false;
  }
  VLOG(2) << "Simplifying split->concat pass-through of " << split->input(0)->DebugStringShort()
          << " -> " << concat->output(0)->DebugStringShort();
  found->source = split->input(0);
  found->out = concat->output(0);
  found->split_pattern = true;
  return true;
}

bool IdentitySimplificationPass::FindPassThrough(Command* command, PassThrough* found) {
  if (command->type() == Command::kSplit) return FindSplitConcat(command, found);
  // Commands without an input or output can never forward a value.
  if (command->output_count() == 0 || command->input_count() == 0) return false;
  Value* out = command->output(0);
  Value* in = command->input(0);
  if (out == nullptr || in == nullptr) return false;
  bool pass_through = false;
  switch (command->type()) {
    case Command::kIdentity:
      pass_through = true;
      break;
    // A bitcast keeps the bytes but may relabel their quantisation or shape, which casts and
    // concats read: only a bitcast to the very same attributes passes its input through.
    case Command::kBitcast:
    case Command::kCast:
      pass_through = TensorAttr::Equal(in->attr(), out->attr());
      break;
    case Command::kReshape:
      // Only the shape is compared, so a reshape that also changes other attributes would not be
      // tested here.
      pass_through = in->shape() == out->shape();
      break;
    case Command::kConcat:
      // A concat of one input returns that input.
      pass_through = command->input_count() == 1;
      break;
    default:
      break;
  }
  if (!pass_through) return false;
  found->source = in;
  found->out = out;
  found->split_pattern = false;
  return true;
}

bool IdentitySimplificationPass::CanReplaceAcrossAllocators(const Value* source,
                                                            const Value* out) {
  // When either value has no buffer, no allocator constraint applies.
  if (source->buffer() == nullptr || out->buffer() == nullptr) return true;
  Allocator* source_allocator = source->buffer()->allocated_buffer()->allocator();
  Allocator* out_allocator = out->buffer()->allocated_buffer()->allocator();
  if (source_allocator == out_allocator) return true;
  // With different allocators, the replacement is allowed only if out's allocator accepts source's
  // buffer for the usage out needs.
  return out_allocator->CanUseBuffer(source->buffer().get(), out->ComputeBufferUsage());
}

absl::Status IdentitySimplificationPass::Run(Block* block) {
  Command* command = block->commands().front();
  while (command != nullptr) {
    // The next command is taken before the current one may be erased, so the walk can continue.
    Command* next = block->commands().next(command);
    PassThrough found;
    if (FindPassThrough(command, &found)) {
      if (!CanReplaceAcrossAllocators(found.source, found.out)) {
        VLOG(2) << "Cannot simplify pass-through " << command->DebugStringShort() << " as value "
                << found.source->DebugStringShort() << " cannot replace "
                << found.out->DebugStringShort()
                << " as the identity introduces a cross-queue copy";
      } else {
        VLOG(2) << "Simplifying pass-through " << command->DebugStringShort()
                << " and replacing all uses of " << found.out->DebugStringShort() << " with "
                << found.source->DebugStringShort();
        // Users are redirected first, and then the now-unused command is erased.
        RETURN_IF_ERROR(block->ReplaceValueUsage(found.out, found.source));
        // For the split pattern, the split and concat are left in the block.
        if (!found.split_pattern) RETURN_IF_ERROR(block->EraseCommand(command));
      }
    }
    command = next;
  }
  return absl::OkStatus();
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
