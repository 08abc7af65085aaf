// `ConstantAllocationPass`: gives every constant a buffer its queue's driver can use.
//
// Runs after placement. For each constant command the driver's allocator is asked for a constant
// buffer serving the constant's users (`Allocator::AllocateConstant`); when it returns another
// buffer than the value's, the value takes it.
#ifndef QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_CONSTANT_ALLOCATION_PASS_H_
#define QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_CONSTANT_ALLOCATION_PASS_H_

#include "absl/status/status.h"
#include "quillmere/device/inference/ir/block.h"
#include "quillmere/device/inference/optimizer/block_pass.h"

namespace quillmere {
namespace device {
namespace inference {

class ConstantAllocationPass : public BlockPass {
 public:
  // FailedPrecondition "ConstantAllocationPass requires that all commands have been placed
  // prior to running; command is missing placement: <command>"; allocator errors unchanged.
  absl::Status Run(Block* block) override;
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_CONSTANT_ALLOCATION_PASS_H_
