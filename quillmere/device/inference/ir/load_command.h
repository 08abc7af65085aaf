// `LoadCommand`: reads a byte range of a buffer into a new value.
//
//   ASSIGN_OR_RETURN(LoadCommand* load,
//                    LoadCommand::Append(block, TensorAttr(DataType::kInt32, {2, 3}), buffer, 8));
//
// The command keeps a subspan of exactly the loaded bytes, so recording copies nothing.
#ifndef QUILLMERE_DEVICE_INFERENCE_IR_LOAD_COMMAND_H_
#define QUILLMERE_DEVICE_INFERENCE_IR_LOAD_COMMAND_H_

#include <cstdint>
#include <memory>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "quillmere/device/inference/buffer.h"
#include "quillmere/device/inference/ir/command.h"
#include "quillmere/device/inference/tensor_attr.h"

namespace quillmere {
namespace device {
namespace inference {

class LoadCommand : public Command {
 public:
  static constexpr Type kType = kLoad;

  LoadCommand(Block* block, int32_t ordinal, int32_t input_count, int32_t output_count)
      : Command(block, ordinal, kType, input_count, output_count) {}

  // Loads `attr`'s byte size from `offset` of `buffer` into a new value. OutOfRange from
  // `Buffer::Subspan` when the range leaves the buffer; the allocator's error for an unshaped
  // attribute.
  static absl::StatusOr<LoadCommand*> Append(Block* block, TensorAttr attr,
                                             std::shared_ptr<Buffer> buffer, uint64_t offset);

  // The source range.
  const std::shared_ptr<Buffer>& buffer() const { return buffer_; }

  bool HasSideEffects() const override;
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

#endif  // QUILLMERE_DEVICE_INFERENCE_IR_LOAD_COMMAND_H_
