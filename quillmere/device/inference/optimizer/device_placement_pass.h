// `DevicePlacementPass`: puts every unplaced command on a device queue.
//
// Dispatches are placed when recorded; everything else is placed here. Loads and stores of
// device-local buffers go to the transfer queue of the driver that owns the buffer's allocator.
// Other commands follow a placed producer (their first input whose defining command has a queue)
// or a placed consumer, in sweep pairs (forward, then backward over the unplaced commands) until
// nothing more can be placed; what remains gets the default placement. "Compatible" queues: a
// dispatch needs a dispatch queue, anything else a transfer queue of the same driver.
//
//   DevicePlacementPass pass(&resolver);
//   RETURN_IF_ERROR(pass.Run(block));
#ifndef QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_DEVICE_PLACEMENT_PASS_H_
#define QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_DEVICE_PLACEMENT_PASS_H_

#include "absl/status/status.h"
#include "quillmere/device/inference/device_placement_resolver.h"
#include "quillmere/device/inference/ir/block.h"
#include "quillmere/device/inference/optimizer/block_pass.h"

namespace quillmere {
namespace device {
namespace inference {

class DevicePlacementPass : public BlockPass {
 public:
  // `resolver` is borrowed and must outlive the pass.
  explicit DevicePlacementPass(DevicePlacementResolver* resolver) : resolver_(resolver) {}

  // The resolver's errors (a device-local buffer whose allocator no driver provides, a default
  // placement that cannot be resolved) are returned. An unplaced dispatch is a broken invariant
  // (fatal).
  absl::Status Run(Block* block) override;

  // Places `command` by the first rule that applies; leaves it unplaced when none does.
  absl::Status TryPlacement(Command* command) const;

 private:
  DevicePlacementResolver* resolver_;
};

// The queue of `queue`'s driver on which `command` can run: `queue` itself when it has the
// capability the command needs (kDispatch for a dispatch, kTransfer otherwise), else the
// driver's first dispatch queue or its transfer queue (its first dispatch queue when it has
// none).
DeviceQueue* GetCompatibleDeviceQueue(const Command& command, DeviceQueue* queue);

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_DEVICE_PLACEMENT_PASS_H_
