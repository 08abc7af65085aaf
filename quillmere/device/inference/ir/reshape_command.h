// `ReshapeCommand`: gives a value a new shape with the same elements.
//
//   ASSIGN_OR_RETURN(ReshapeCommand* c, ReshapeCommand::Append(block, matrix, Shape({6})));
//
// Element counts must agree (`TensorAttr::AsReshape`).
#ifndef QUILLMERE_DEVICE_INFERENCE_IR_RESHAPE_COMMAND_H_
#define QUILLMERE_DEVICE_INFERENCE_IR_RESHAPE_COMMAND_H_

#include <cstdint>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "quillmere/device/inference/data_type.h"
#include "quillmere/device/inference/ir/command.h"
#include "quillmere/device/inference/quantization_params.h"
#include "quillmere/device/inference/shape.h"
#include "quillmere/device/inference/tensor_attr.h"

namespace quillmere {
namespace device {
namespace inference {

class ReshapeCommand : public Command {
 public:
  static constexpr Type kType = kReshape;

  ReshapeCommand(Block* block, int32_t ordinal, int32_t input_count, int32_t output_count)
      : Command(block, ordinal, kType, input_count, output_count) {}

  // Reshapes `input` into a new value of `shape`.
  static absl::StatusOr<ReshapeCommand*> Append(Block* block, Value* input, Shape shape);
  // Reshapes `input` into the existing `output`, whose shape must hold as many elements.
  static absl::StatusOr<ReshapeCommand*> AppendWithOutput(Block* block, Value* input,
                                                          Value* output);

  // Input and output buffers not identical.
  bool HasSideEffects() const override;

 protected:
  absl::Status Evaluate(DeviceQueue* queue) override;
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_IR_RESHAPE_COMMAND_H_
