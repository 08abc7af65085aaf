// `GatherCommand`: selects slices of a value along one axis by a list of indices.
//
//   ASSIGN_OR_RETURN(GatherCommand* rows, GatherCommand::Append(block, table, indices, 0));
//
// For data [4,3] and indices [2] holding (3, 0), axis 0 gives [2,3]: rows 3 and 0. The indices
// are read as int32 at evaluation and must then be constant; they are not compared with the
// data's extent (the queue's range check refuses a copy that leaves the data's buffer).
#ifndef QUILLMERE_DEVICE_INFERENCE_IR_GATHER_COMMAND_H_
#define QUILLMERE_DEVICE_INFERENCE_IR_GATHER_COMMAND_H_

#include <cstdint>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "quillmere/device/inference/ir/command.h"

namespace quillmere {
namespace device {
namespace inference {

class GatherCommand : public Command {
 public:
  static constexpr Type kType = kGather;

  GatherCommand(Block* block, int32_t ordinal, int32_t input_count, int32_t output_count)
      : Command(block, ordinal, kType, input_count, output_count) {}

  // Input 0 is `data`, input 1 `indices`; `axis` counts from the end when negative. The output
  // has the data's dimensions before the axis, then all the indices' dimensions, then the data's
  // after the axis. InvalidArgument "Input indices are invalid" for indices without elements,
  // "Axis <a> invalid; must be between 0 and <rank>" for an axis outside the data, and "Gather
  // result has more than 6 dimensions" when the result would not fit a shape. Nothing is
  // appended on failure.
  static absl::StatusOr<GatherCommand*> Append(Block* block, Value* data, Value* indices,
                                               int axis);

  // The resolved axis.
  int32_t axis() const { return axis_; }

  // The data's buffer, the indices' unless they are constant, and the outputs'.
  absl::Status AddUsedResources(ResourceSet* resource_set) const override;

 protected:
  void AppendDebugStringInputs(NUVIOx_strings::OStringStream* stream) const override;
  void SerializeDebugJsonFields(NUVIOx_strings::OStringStream* stream) const override;
  // Unimplemented "Dynamic gather not yet implemented" unless the indices are constant; then
  // one copy per slice.
  absl::Status Evaluate(DeviceQueue* queue) override;

 private:
  int32_t axis_ = 0;
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_IR_GATHER_COMMAND_H_
