// `ConstantPropagationPass`: folds gathers of constant data by constant indices into loads.
//
// This build keeps the block unchanged here: `Run` returns OK without rewriting anything, so
// the command buffer's pass table keeps its full order and names.
#ifndef QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_CONSTANT_PROPAGATION_PASS_H_
#define QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_CONSTANT_PROPAGATION_PASS_H_

#include "absl/status/status.h"
#include "quillmere/device/inference/ir/block.h"
#include "quillmere/device/inference/optimizer/block_pass.h"

namespace quillmere {
namespace device {
namespace inference {

class ConstantPropagationPass : public BlockPass {
 public:
  absl::Status Run(Block* /*block*/) override { return absl::OkStatus(); }
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_CONSTANT_PROPAGATION_PASS_H_
