// `CommandFusionPass`: merges commands that repeat or chain one another.
//
// - Two bitcasts, casts or reshapes of one value to the same attributes: the later one becomes
//   an identity of the first one's result (identity simplification then removes it).
// - concat(concat(a, b), c) along one axis: a new concat(a, b, c) feeds the outer concat's users.
// - A piece of a split split again along the same axis: a new split of the original input with
//   the inner sizes spliced in feeds the users of both splits' pieces.
//
// Replaced concats and splits stay in the block until dead command elimination removes them.
#ifndef QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_COMMAND_FUSION_PASS_H_
#define QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_COMMAND_FUSION_PASS_H_

#include "absl/status/status.h"
#include "quillmere/device/inference/ir/block.h"
#include "quillmere/device/inference/ir/command.h"
#include "quillmere/device/inference/ir/concat_command.h"
#include "quillmere/device/inference/ir/split_command.h"
#include "quillmere/device/inference/optimizer/block_pass.h"

namespace quillmere {
namespace device {
namespace inference {

class CommandFusionPass : public BlockPass {
 public:
  // Errors of the command builders and block operations are returned, with the block left as
  // far as the pass got.
  absl::Status Run(Block* block) override;

 private:
  static absl::Status TryDedupeUnaryCommand(Block* block, Command* command);
  static absl::Status FuseConcats(Block* block, ConcatCommand* concat);
  static absl::Status FuseSplits(Block* block, SplitCommand* split);
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_COMMAND_FUSION_PASS_H_
