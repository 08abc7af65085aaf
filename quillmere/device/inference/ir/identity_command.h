// `IdentityCommand`: copies a value unchanged into another value of the same attributes.
//
//   ASSIGN_OR_RETURN(IdentityCommand* copy, IdentityCommand::Append(block, input));
//
// The optimiser passes use the two-value form to route a value into an existing one. When both
// values share one buffer the command has no side effects and is skipped.
#ifndef QUILLMERE_DEVICE_INFERENCE_IR_IDENTITY_COMMAND_H_
#define QUILLMERE_DEVICE_INFERENCE_IR_IDENTITY_COMMAND_H_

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

class IdentityCommand : public Command {
 public:
  static constexpr Type kType = kIdentity;

  IdentityCommand(Block* block, int32_t ordinal, int32_t input_count, int32_t output_count)
      : Command(block, ordinal, kType, input_count, output_count) {}

  // Copies `input` into a new value of the same attributes.
  static absl::StatusOr<IdentityCommand*> Append(Block* block, Value* input);
  // Copies `input` into `output`. InvalidArgument "Cannot have a command with the same input and
  // output" when they are one value; InvalidArgument "Input and output values for identity must
  // match attributes exactly: " ... when their attributes differ.
  static absl::StatusOr<IdentityCommand*> Append(Block* block, Value* input, Value* output);

  // Input and output buffers not identical.
  bool HasSideEffects() const override;

 protected:
  absl::Status Evaluate(DeviceQueue* queue) override;
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_IR_IDENTITY_COMMAND_H_
