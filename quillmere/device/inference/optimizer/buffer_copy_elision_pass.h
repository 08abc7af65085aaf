// `BufferCopyElisionPass`: the table entry after transient allocation; it changes nothing.
#ifndef QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_BUFFER_COPY_ELISION_PASS_H_
#define QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_BUFFER_COPY_ELISION_PASS_H_

#include "absl/status/status.h"
#include "quillmere/device/inference/ir/block.h"
#include "quillmere/device/inference/optimizer/block_pass.h"

namespace quillmere {
namespace device {
namespace inference {

class BufferCopyElisionPass : public BlockPass {
 public:
  // Always OK; the block is left as it is.
  absl::Status Run(Block* /*block*/) override { return absl::OkStatus(); }
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_BUFFER_COPY_ELISION_PASS_H_
