// `IdentitySimplificationPass`: lets users read the source of a pass-through command directly.
//
// Pass-throughs: an identity; a cast to its input's own attributes; a reshape to its input's own
// shape; a bitcast to its input's own attributes; a concat of one input; and a split whose
// pieces, possibly through identities, are concatenated back in order into the split's input.
// Every user of the pass-through's result is redirected to its source and the command is erased
// (a split and its concat stay for dead command elimination).
//
// A pass-through whose source buffer lives with another allocator that the consumer's allocator
// cannot use is kept: it is the copy that moves the data across queues.
#ifndef QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_IDENTITY_SIMPLIFICATION_PASS_H_
#define QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_IDENTITY_SIMPLIFICATION_PASS_H_

#include "absl/status/status.h"
#include "quillmere/device/inference/ir/block.h"
#include "quillmere/device/inference/ir/command.h"
#include "quillmere/device/inference/ir/value.h"
#include "quillmere/device/inference/optimizer/block_pass.h"

namespace quillmere {
namespace device {
namespace inference {

class IdentitySimplificationPass : public BlockPass {
 public:
  // Errors of the block operations are returned, with the block left as far as the pass got.
  absl::Status Run(Block* block) override;

 private:
  // A pass-through found at a command: `out` is to be replaced by `source`; for the split
  // pattern `out` is the concat's output and nothing is erased.
  struct PassThrough {
    Value* source = nullptr;
    Value* out = nullptr;
    bool split_pattern = false;
  };

  static bool FindPassThrough(Command* command, PassThrough* found);
  static bool FindSplitConcat(Command* split, PassThrough* found);
  // Whether the consumers of `out` can read `source`'s buffer in its place.
  static bool CanReplaceAcrossAllocators(const Value* source, const Value* out);
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_IDENTITY_SIMPLIFICATION_PASS_H_
