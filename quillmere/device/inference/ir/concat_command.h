// `ConcatCommand`: joins values along one axis.
//
//   ASSIGN_OR_RETURN(ConcatCommand* c, ConcatCommand::Append(block, {a, b}, /*axis=*/1));
//
// [2,3] and [2,5] along axis 1 give [2,8]. The inputs must hold the same elements and agree in
// every dimension but the axis; one input is allowed.
#ifndef QUILLMERE_DEVICE_INFERENCE_IR_CONCAT_COMMAND_H_
#define QUILLMERE_DEVICE_INFERENCE_IR_CONCAT_COMMAND_H_

#include <cstdint>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/types/span.h"
#include "quillmere/device/inference/ir/command.h"

namespace quillmere {
namespace device {
namespace inference {

class ConcatCommand : public Command {
 public:
  static constexpr Type kType = kConcat;

  ConcatCommand(Block* block, int32_t ordinal, int32_t input_count, int32_t output_count)
      : Command(block, ordinal, kType, input_count, output_count) {}

  // `axis` counts from the end when negative. InvalidArgument "Concat needs at least one input"
  // for no inputs, "Cannot concatenate scalars (use Stack instead)", `ResolveAxis`'s error, the
  // compatibility error with "Quantization param mismatch in call to ConcatCommand" added, and
  // the rank and dimension mismatch texts. Nothing is appended on failure.
  static absl::StatusOr<ConcatCommand*> Append(Block* block, absl::Span<Value* const> inputs,
                                               int axis);

  // The resolved axis.
  int32_t axis() const { return axis_; }

 protected:
  void AppendDebugStringInputs(NUVIOx_strings::OStringStream* stream) const override;
  void SerializeDebugJsonFields(NUVIOx_strings::OStringStream* stream) const override;
  // outer × inputs copies into consecutive ranges of the output.
  absl::Status Evaluate(DeviceQueue* queue) override;

 private:
  int32_t axis_ = 0;
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_IR_CONCAT_COMMAND_H_
