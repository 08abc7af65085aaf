// `StackCommand` and `UnstackCommand`: add or remove a leading axis.
//
//   ASSIGN_OR_RETURN(StackCommand* s, StackCommand::Append(block, {a, b, c}, 0));  // 3 × [2,3]
//   ASSIGN_OR_RETURN(UnstackCommand* u, UnstackCommand::Append(block, m, 0));      // [3,4] → 3 × [4]
//
// Both can be recorded but not yet evaluated: evaluation fails with Unimplemented "Not yet
// implemented". A stack reports side effects so that evaluation reaches that error instead of
// skipping the command silently.
#ifndef QUILLMERE_DEVICE_INFERENCE_IR_STACK_COMMAND_H_
#define QUILLMERE_DEVICE_INFERENCE_IR_STACK_COMMAND_H_

#include <cstdint>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/types/span.h"
#include "quillmere/device/inference/ir/command.h"

namespace quillmere {
namespace device {
namespace inference {

class StackCommand : public Command {
 public:
  static constexpr Type kType = kStack;

  StackCommand(Block* block, int32_t ordinal, int32_t input_count, int32_t output_count)
      : Command(block, ordinal, kType, input_count, output_count) {}

  // The output is input 0's shape with the input count inserted in front. Unimplemented "Stack
  // currently only supports axis 0"; InvalidArgument "Stack needs at least one input", "Stack
  // inputs do not have the same shape (.. != ..)" and "Stack result has more than 6
  // dimensions"; `ResolveAxis`'s error. Nothing is appended on failure.
  static absl::StatusOr<StackCommand*> Append(Block* block, absl::Span<Value* const> inputs,
                                              int axis);

  int32_t axis() const { return axis_; }

  bool HasSideEffects() const override { return true; }

 protected:
  void AppendDebugStringInputs(NUVIOx_strings::OStringStream* stream) const override;
  void SerializeDebugJsonFields(NUVIOx_strings::OStringStream* stream) const override;
  absl::Status Evaluate(DeviceQueue* queue) override;

 private:
  int32_t axis_ = 0;
};

class UnstackCommand : public Command {
 public:
  static constexpr Type kType = kUnstack;

  UnstackCommand(Block* block, int32_t ordinal, int32_t input_count, int32_t output_count)
      : Command(block, ordinal, kType, input_count, output_count) {}

  // One output per index along axis 0, each the input without dimension 0. Unimplemented
  // "Unstack currently only supports axis 0"; `ResolveAxis`'s error; InvalidArgument "Cannot
  // unstack a scalar" and "Unstack needs a known first dimension". The command is appended before
  // its outputs are made: a failed output allocation leaves it with the outputs made so far.
  static absl::StatusOr<UnstackCommand*> Append(Block* block, Value* input, int axis);

  int32_t axis() const { return axis_; }

 protected:
  void AppendDebugStringInputs(NUVIOx_strings::OStringStream* stream) const override;
  void SerializeDebugJsonFields(NUVIOx_strings::OStringStream* stream) const override;
  absl::Status Evaluate(DeviceQueue* queue) override;

 private:
  int32_t axis_ = 0;
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_IR_STACK_COMMAND_H_
