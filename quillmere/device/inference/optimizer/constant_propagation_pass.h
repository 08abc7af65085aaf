// `ConstantPropagationPass`: folds gathers of constant data by constant indices into loads.
//
// A gather along axis 0 with constant one-dimensional int32 indices, whose params come from a
// buffer (a constant value, or a load of a buffer), becomes one load per index of the row it
// picks and a concat of those rows in the gather's place:
//
//   %p = load(W[4,3]); %g = gather(%p, [2, 0], 0)
//   =>  %r2 = load(W + 24 bytes [1,3]); %r0 = load(W + 0 bytes [1,3]); %g' = concat(%r2, %r0, 0)
//
// Gathers whose params are computed (by a dispatch, say) stay, with a verbosity-1 line; so do
// gathers along another axis, with other indices or with an index outside the params.
#ifndef QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_CONSTANT_PROPAGATION_PASS_H_
#define QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_CONSTANT_PROPAGATION_PASS_H_

#include "absl/status/status.h"
#include "quillmere/device/inference/ir/block.h"
#include "quillmere/device/inference/ir/gather_command.h"
#include "quillmere/device/inference/optimizer/block_pass.h"

namespace quillmere {
namespace device {
namespace inference {

class ConstantPropagationPass : public BlockPass {
 public:
  // Errors of reading the indices and of the load and concat builders and block operations are
  // returned, with the block left as far as the pass got.
  absl::Status Run(Block* block) override;

 private:
  absl::Status TryResolveGather(Block* block, GatherCommand* gather);
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_CONSTANT_PROPAGATION_PASS_H_
