// `SplitCommand`: cuts a value into pieces along axis 0.
//
//   ASSIGN_OR_RETURN(SplitCommand* c, SplitCommand::Append(block, x, {1, 2}, /*axis=*/0));
//
// [6,2] split by (1, 2) gives [1,2] and [2,2] holding rows 0 and 1 to 2: the sizes must sum to
// a divisor of the extent, and the pieces cover the first sum rows.
#ifndef QUILLMERE_DEVICE_INFERENCE_IR_SPLIT_COMMAND_H_
#define QUILLMERE_DEVICE_INFERENCE_IR_SPLIT_COMMAND_H_

#include <cstdint>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "quillmere/device/inference/ir/command.h"

namespace quillmere {
namespace device {
namespace inference {

class SplitCommand : public Command {
 public:
  static constexpr Type kType = kSplit;

  SplitCommand(Block* block, int32_t ordinal, int32_t input_count, int32_t output_count)
      : Command(block, ordinal, kType, input_count, output_count) {}

  // One output per size. Unimplemented "Split currently only supports axis 0"; `ResolveAxis`'s
  // error; InvalidArgument "Cannot split a scalar", "Split sizes must not be negative", "Split size sums to zero" and
  // "Split of [..] does not evenly divide axis 0 of [..]". The command is appended before its
  // outputs are made: a failed output allocation leaves it with the outputs made so far.
  static absl::StatusOr<SplitCommand*> Append(Block* block, Value* input,
                                              std::vector<int32_t> split_sizes, int axis);

  const std::vector<int32_t>& split_size() const { return split_size_; }
  int32_t axis() const { return axis_; }

 protected:
  void AppendDebugStringInputs(NUVIOx_strings::OStringStream* stream) const override;
  void SerializeDebugJsonFields(NUVIOx_strings::OStringStream* stream) const override;
  // One copy per output, from consecutive ranges of the input.
  absl::Status Evaluate(DeviceQueue* queue) override;

 private:
  std::vector<int32_t> split_size_;
  int32_t axis_ = 0;
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_IR_SPLIT_COMMAND_H_
