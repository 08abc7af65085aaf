// `ScatterUpdateCommand`: writes rows of updates into a value at a list of row indices.
//
//   ASSIGN_OR_RETURN(ScatterUpdateCommand* c,
//                    ScatterUpdateCommand::Append(block, state, rows, new_rows));
//
// Update row i goes to output row index[i]. Rows no index names are not written: the command
// does not copy the data into its output. It updates in place when the transient allocation pass
// gives the output the data's own buffer (it does so only for transient data at its last use).
#ifndef QUILLMERE_DEVICE_INFERENCE_IR_SCATTER_UPDATE_COMMAND_H_
#define QUILLMERE_DEVICE_INFERENCE_IR_SCATTER_UPDATE_COMMAND_H_

#include <cstdint>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "quillmere/device/inference/ir/command.h"

namespace quillmere {
namespace device {
namespace inference {

class ScatterUpdateCommand : public Command {
 public:
  static constexpr Type kType = kScatterUpdate;

  ScatterUpdateCommand(Block* block, int32_t ordinal, int32_t input_count, int32_t output_count)
      : Command(block, ordinal, kType, input_count, output_count) {}

  // Inputs data, indices (rank 1), updates; the output has the data's attributes. Unimplemented
  // "ScatterUpdate currently only supports 1-D indices"; `CheckTensorCompatibility`'s error when
  // data and updates hold different elements; InvalidArgument "Input inner shape and update
  // element shape mismatch; ..." when their ranks differ. Nothing is appended on failure.
  static absl::StatusOr<ScatterUpdateCommand*> Append(Block* block, Value* data, Value* indices,
                                                      Value* updates);

  // The data's buffer, the indices' unless they are constant, the updates' and the outputs'.
  absl::Status AddUsedResources(ResourceSet* resource_set) const override;

 protected:
  // Unimplemented "Dynamic ScatterUpdate not yet implemented" unless the indices are constant;
  // then one copy per update row.
  absl::Status Evaluate(DeviceQueue* queue) override;
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_IR_SCATTER_UPDATE_COMMAND_H_
