// `DispatchCoalescingPass`: replaces a run of dispatches of one stage by one strided dispatch.
//
// A stage dispatched once per step, handing its state to the next step through state edges,
// can run several steps at once when its executables offer variants of a larger dispatch
// stride. A run of such dispatches (same executable set, same queue, the same shared inputs,
// state flowing from each to the next and no other dependency between them) becomes:
//
//   concat of every member's strided inputs  ->  one dispatch of stride k  ->  split of each
//   strided output back into the members' values
//
// The merged dispatch takes the shared inputs and the initial state from the first member and
// hands over the last member's state outputs, so no consumer changes. The stride is the largest
// supported one not above the run's length; a run is cut into pieces when needed. Consumers of
// the members' results move after the merged dispatch; a merge that would move a store past
// another access of the memory it writes is left out.
//
// Eligible: an unpredicated dispatch of a set with strided inputs and no general outputs, whose
// strided outputs are split along axis 0. Coalescing stops with FailedPrecondition when a run's
// set supports no stride of the run's length or less.
#ifndef QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_DISPATCH_COALESCING_PASS_H_
#define QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_DISPATCH_COALESCING_PASS_H_

#include <string>
#include <vector>

#include "absl/status/status.h"
#include "quillmere/device/inference/ir/block.h"
#include "quillmere/device/inference/ir/command.h"
#include "quillmere/device/inference/ir/dispatch_command.h"
#include "quillmere/device/inference/optimizer/block_pass.h"

namespace quillmere {
namespace device {
namespace inference {

// Appends a command's short debug text to a string, for joining commands into log lines.
struct CommandFormatter {
  void operator()(std::string* out, const Command* command) const;
};

class DispatchCoalescingPass : public BlockPass {
 public:
  // FailedPrecondition "Executable <set> does not support minimum dispatch stride of 1" (after
  // an ERROR line); Internal when a merged dispatch's outputs do not split back into the
  // members' values; builder and block errors unchanged. The block is left as far as the pass
  // got.
  absl::Status Run(Block* block) override;

 private:
  using DispatchRun = std::vector<DispatchCommand*>;

  static bool IsEligible(const DispatchCommand& dispatch);
  static bool CanJoin(Block* block, DispatchCommand* last, DispatchCommand* candidate);
  static bool AreGeneralInputsShared(DispatchCommand* last, DispatchCommand* candidate);
  static bool DoStateEdgesConnect(DispatchCommand* last, DispatchCommand* candidate);
  static bool HasNoOtherDependency(Block* block, DispatchCommand* last,
                                   DispatchCommand* candidate);
  static std::vector<DispatchRun> FormRuns(Block* block, const std::vector<DispatchCommand*>& group);
  static absl::Status TryCoalesce(Block* block, DispatchRun run);
  // Whether the consumers of the members' strided results can move after the last member
  // without a store among them passing another access of the memory it writes.
  static bool KeepsMemoryOrder(Block* block, const DispatchRun& members);
  static absl::Status MergeDispatches(Block* block, const DispatchRun& members);
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_DISPATCH_COALESCING_PASS_H_
