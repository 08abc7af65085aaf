// `CastCommand`: converts a value to another data type or quantisation.
//
//   ASSIGN_OR_RETURN(CastCommand* c, CastCommand::Append(block, q8, DataType::kFloat32, {}));
//
// The conversion runs on the host, so evaluation first waits for the queue's earlier work.
#ifndef QUILLMERE_DEVICE_INFERENCE_IR_CAST_COMMAND_H_
#define QUILLMERE_DEVICE_INFERENCE_IR_CAST_COMMAND_H_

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

class CastCommand : public Command {
 public:
  static constexpr Type kType = kCast;

  CastCommand(Block* block, int32_t ordinal, int32_t input_count, int32_t output_count)
      : Command(block, ordinal, kType, input_count, output_count) {}

  // Converts `input` to `type` with `params`, keeping its shape.
  static absl::StatusOr<CastCommand*> Append(Block* block, Value* input, DataType type,
                                             QuantizationParams params);

  // The conversion maps the buffers on the host.
  BufferUsage buffer_usage() const override;
  // True unless type and quantisation are unchanged; then only when the buffers differ.
  bool HasSideEffects() const override;

 protected:
  absl::Status Evaluate(DeviceQueue* queue) override;
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_IR_CAST_COMMAND_H_
