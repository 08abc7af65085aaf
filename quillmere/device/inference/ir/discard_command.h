// `DiscardCommand`: declares that a buffer's contents are dead, so the device need not keep them.
//
//   ASSIGN_OR_RETURN(DiscardCommand* discard, DiscardCommand::Append(block, state_buffer));
//
// It reports no side effects, so evaluating its block skips it.
#ifndef QUILLMERE_DEVICE_INFERENCE_IR_DISCARD_COMMAND_H_
#define QUILLMERE_DEVICE_INFERENCE_IR_DISCARD_COMMAND_H_

#include <cstdint>
#include <memory>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "quillmere/device/inference/buffer.h"
#include "quillmere/device/inference/ir/command.h"

namespace quillmere {
namespace device {
namespace inference {

class DiscardCommand : public Command {
 public:
  static constexpr Type kType = kDiscard;

  DiscardCommand(Block* block, int32_t ordinal, int32_t input_count, int32_t output_count)
      : Command(block, ordinal, kType, input_count, output_count) {}

  static absl::StatusOr<DiscardCommand*> Append(Block* block, std::shared_ptr<Buffer> buffer);

  const std::shared_ptr<Buffer>& buffer() const { return buffer_; }

  bool HasSideEffects() const override { return false; }
  absl::Status AddUsedResources(ResourceSet* resource_set) const override;

 protected:
  void AppendDebugStringInputs(NUVIOx_strings::OStringStream* stream) const override;
  void AppendDebugStringDetails(NUVIOx_strings::OStringStream* stream) const override;
  void SerializeDebugJsonFields(NUVIOx_strings::OStringStream* stream) const override;
  absl::Status Evaluate(DeviceQueue* queue) override;

 private:
  std::shared_ptr<Buffer> buffer_;
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_IR_DISCARD_COMMAND_H_
