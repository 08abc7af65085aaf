// `CrossQueueTransferInsertionPass`: orders work that moves between queues.
//
// Walking the placed block in order, each side-effecting command on another queue than the
// previous side-effecting one gets a sync point just before it: a signal of a new event ("e0",
// "e1", ...) on the previous queue and a wait for it, without timeout, on its own. Commands
// without side effects never cause a sync point; commands without a queue are passed over.
#ifndef QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_CROSS_QUEUE_TRANSFER_INSERTION_PASS_H_
#define QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_CROSS_QUEUE_TRANSFER_INSERTION_PASS_H_

#include "absl/status/status.h"
#include "quillmere/device/inference/ir/block.h"
#include "quillmere/device/inference/optimizer/block_pass.h"

namespace quillmere {
namespace device {
namespace inference {

class CrossQueueTransferInsertionPass : public BlockPass {
 public:
  // Command builder and block move failures are returned.
  absl::Status Run(Block* block) override;
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_CROSS_QUEUE_TRANSFER_INSERTION_PASS_H_
