// `DispatchCommand`: runs one variant of a loaded executable on a device queue.
//
//   ASSIGN_OR_RETURN(DispatchCommand* d,
//                    DispatchCommand::Append(block, set, /*predicate=*/nullptr, {x}, placement));
//   d->output(0);  // the value bound to the set's first output edge
//
// A dispatch is placed when it is recorded: `Append` finds the executable for the placement,
// resolves the queue through the executable's driver, and chooses the variant whose extent along
// the first strided input's dispatch axis divides the input's extent exactly once. Inputs bind in
// the set's input-edge order, outputs in output-edge order. The command keeps its executable set
// alive.
//
// Predication is not supported: a predicate must be the constant true scalar, whose defining
// command is erased when nothing else reads it, and the dispatch is created unpredicated.
#ifndef QUILLMERE_DEVICE_INFERENCE_IR_DISPATCH_COMMAND_H_
#define QUILLMERE_DEVICE_INFERENCE_IR_DISPATCH_COMMAND_H_

#include <cstdint>
#include <memory>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/types/span.h"
#include "quillmere/device/inference/device_executable_set.h"
#include "quillmere/device/inference/ir/command.h"

namespace quillmere {
namespace device {
namespace inference {

class DispatchCommand : public Command {
 public:
  static constexpr Type kType = kDispatch;

  DispatchCommand(Block* block, int32_t ordinal, int32_t input_count, int32_t output_count)
      : Command(block, ordinal, kType, input_count, output_count) {}

  // Errors, in order: `Find`'s NotFound; the driver's placement error; InvalidArgument
  // "Executable requires <n> inputs but only <m> were provided"; `ResolveAxis`'s error for a
  // stride axis; "Variant <v> of executable <name> does not match the set's edges" when the
  // chosen variant has other input or output counts than the set; the compatibility error with
  // "Input <edge> attributes do not match the expectations of the executable" added; InvalidArgument
  // "Executable set <name> does not support predication but a non-constant predicate value was
  // specified during dispatch"; an output allocation error (the command then stays in the block,
  // unplaced, with the outputs made so far).
  static absl::StatusOr<DispatchCommand*> Append(Block* block,
                                                 std::shared_ptr<DeviceExecutableSet> set,
                                                 Value* predicate,
                                                 absl::Span<Value* const> inputs,
                                                 const DevicePlacement& placement);

  const std::shared_ptr<DeviceExecutableSet>& executable_set() const { return executable_set_; }
  bool is_predicated() const { return is_predicated_; }
  int32_t variant_index() const { return variant_index_; }

  BufferUsage buffer_usage() const override { return BufferUsage::kDispatch; }
  // The buffers, then the executable set.
  absl::Status AddUsedResources(ResourceSet* resource_set) const override;

 protected:
  void AppendDebugStringAttribs(NUVIOx_strings::OStringStream* stream) const override;
  void AppendDebugStringInputs(NUVIOx_strings::OStringStream* stream) const override;
  void AppendDebugStringInputName(int32_t i, NUVIOx_strings::OStringStream* stream) const override;
  void AppendDebugStringOutputName(int32_t i,
                                   NUVIOx_strings::OStringStream* stream) const override;
  void SerializeDebugJsonFields(NUVIOx_strings::OStringStream* stream) const override;
  // FailedPrecondition "Value has no buffer: .." for an unallocated input or output; otherwise
  // the queue's `Dispatch` of the chosen variant.
  absl::Status Evaluate(DeviceQueue* queue) override;

 private:
  // Index of the first variant whose extent along a strided input's axis divides that input's
  // extent exactly once (0 when none does); whether one matched.
  static absl::StatusOr<std::pair<int32_t, bool>> ChooseVariant(const DeviceExecutableSet& set,
                                                                const DeviceExecutable& executable,
                                                                absl::Span<Value* const> inputs);

  std::shared_ptr<DeviceExecutableSet> executable_set_;
  bool is_predicated_ = false;
  int32_t variant_index_ = 0;
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_IR_DISPATCH_COMMAND_H_
