// `ConstantCommand`: defines a constant value.
//
//   ASSIGN_OR_RETURN(ConstantCommand* one, ConstantCommand::Append(block, scalar_attr, scalar));
//
// Constants are shared: asking twice for the same attribute and contents in one block gives the
// same command. The value's buffer already holds the data, so evaluation does nothing.
#ifndef QUILLMERE_DEVICE_INFERENCE_IR_CONSTANT_COMMAND_H_
#define QUILLMERE_DEVICE_INFERENCE_IR_CONSTANT_COMMAND_H_

#include <cstdint>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "quillmere/device/inference/buffer.h"
#include "quillmere/device/inference/ir/command.h"
#include "quillmere/device/inference/scalar_value.h"
#include "quillmere/device/inference/tensor_attr.h"

namespace quillmere {
namespace device {
namespace inference {

class ConstantCommand : public Command {
 public:
  static constexpr Type kType = kConstant;

  ConstantCommand(Block* block, int32_t ordinal, int32_t input_count, int32_t output_count)
      : Command(block, ordinal, kType, input_count, output_count) {}

  // The command defining the constant of `attr` holding `value` (or `data`); an existing one
  // when the block's allocator already has that constant.
  static absl::StatusOr<ConstantCommand*> Append(Block* block, TensorAttr attr,
                                                 const ScalarValue& value);
  static absl::StatusOr<ConstantCommand*> Append(Block* block, TensorAttr attr,
                                                 const ArrayValue& data);
  // A new command defining `value`, which is already constant.
  static absl::StatusOr<ConstantCommand*> Append(Block* block, Value* value);

  bool HasSideEffects() const override { return false; }

 protected:
  void AppendDebugStringInputs(NUVIOx_strings::OStringStream* stream) const override;
  absl::Status Evaluate(DeviceQueue* queue) override;

 private:
  static absl::StatusOr<ConstantCommand*> AppendOrReuse(Block* block, Value* value);
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_IR_CONSTANT_COMMAND_H_
