// `DeadCommandEliminationPass`: erases commands whose results nobody uses.
//
// The block is walked from last to first, so whole chains of dead commands go in one run.
// Stores, signals and waits are always kept; any other command whose outputs all have no use
// (a command without outputs, such as a discard, counts) is erased.
#ifndef QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_DEAD_COMMAND_ELIMINATION_PASS_H_
#define QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_DEAD_COMMAND_ELIMINATION_PASS_H_

#include "absl/status/status.h"
#include "quillmere/device/inference/ir/block.h"
#include "quillmere/device/inference/optimizer/block_pass.h"

namespace quillmere {
namespace device {
namespace inference {

class DeadCommandEliminationPass : public BlockPass {
 public:
  // An erase failure is returned.
  absl::Status Run(Block* block) override;
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_DEAD_COMMAND_ELIMINATION_PASS_H_
