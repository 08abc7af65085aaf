// `BlockPass`: the common base of the command buffer's optimisation passes.
//
// A pass rewrites one block in place and keeps no state between blocks. Passes without
// construction arguments run through `Apply`:
//
//   RETURN_IF_ERROR(BlockPass::Apply<DeadCommandEliminationPass>(block));
#ifndef QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_BLOCK_PASS_H_
#define QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_BLOCK_PASS_H_

#include "absl/status/status.h"
#include "quillmere/device/inference/ir/block.h"

namespace quillmere {
namespace device {
namespace inference {

class BlockPass {
 public:
  virtual ~BlockPass() = default;

  // Rewrites `block`; an error leaves it as far as the pass got.
  virtual absl::Status Run(Block* block) = 0;

  // Default-constructs a `Pass` and runs it on `block`.
  template <typename Pass>
  static absl::Status Apply(Block* block) {
    Pass pass;
    return pass.Run(block);
  }
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_BLOCK_PASS_H_
