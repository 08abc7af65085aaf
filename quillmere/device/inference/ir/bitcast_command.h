// `BitcastCommand`: reinterprets a value's bytes under other attributes of the same byte size.
//
//   ASSIGN_OR_RETURN(BitcastCommand* c,
//                    BitcastCommand::Append(block, ints, TensorAttr(DataType::kFloat32, {4})));
//
// The bytes are copied unconverted; equal attributes are refused (that is an identity).
#ifndef QUILLMERE_DEVICE_INFERENCE_IR_BITCAST_COMMAND_H_
#define QUILLMERE_DEVICE_INFERENCE_IR_BITCAST_COMMAND_H_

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

class BitcastCommand : public Command {
 public:
  static constexpr Type kType = kBitcast;

  BitcastCommand(Block* block, int32_t ordinal, int32_t input_count, int32_t output_count)
      : Command(block, ordinal, kType, input_count, output_count) {}

  // InvalidArgument "BitcastCommand cannot be used as an identity; ..." when `attr` equals the
  // input's attributes; InvalidArgument "BitcastCommand sizes don't match: ..." when the byte
  // sizes differ.
  static absl::StatusOr<BitcastCommand*> Append(Block* block, Value* input, TensorAttr attr);

  // Input and output buffers not identical.
  bool HasSideEffects() const override;

 protected:
  absl::Status Evaluate(DeviceQueue* queue) override;
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_IR_BITCAST_COMMAND_H_
