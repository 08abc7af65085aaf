// `StoreCommand`: writes a value into a byte range of a buffer.
//
//   ASSIGN_OR_RETURN(StoreCommand* store, StoreCommand::Append(block, result, output_tensor));
//
// A constant single-element source fills the whole target ("store_broadcast" when it is a
// scalar smaller than the target); any other source is copied byte for byte.
#ifndef QUILLMERE_DEVICE_INFERENCE_IR_STORE_COMMAND_H_
#define QUILLMERE_DEVICE_INFERENCE_IR_STORE_COMMAND_H_

#include <cstdint>
#include <memory>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "quillmere/device/inference/buffer.h"
#include "quillmere/device/inference/ir/command.h"
#include "quillmere/device/inference/tensor.h"

namespace quillmere {
namespace device {
namespace inference {

class StoreCommand : public Command {
 public:
  static constexpr Type kType = kStore;

  StoreCommand(Block* block, int32_t ordinal, int32_t input_count, int32_t output_count)
      : Command(block, ordinal, kType, input_count, output_count) {}

  // Stores `source` into the whole of `target`. The data type and quantisation must agree
  // (`CheckTensorCompatibility`), and a source of rank 1 or more must have the target's shape:
  // InvalidArgument "Source tensor [2,3] does not match store target [3,2]". A scalar source is
  // broadcast.
  static absl::StatusOr<StoreCommand*> Append(Block* block, Value* source, const Tensor& target);
  // Stores `source` into `length` bytes at `offset` of `buffer`; no attribute check.
  static absl::StatusOr<StoreCommand*> Append(Block* block, Value* source,
                                              std::shared_ptr<Buffer> buffer, uint64_t offset,
                                              uint64_t length);

  // The target range.
  const std::shared_ptr<Buffer>& buffer() const { return buffer_; }

  bool HasSideEffects() const override;
  absl::Status AddUsedResources(ResourceSet* resource_set) const override;

 protected:
  void AppendDebugStringAttribs(NUVIOx_strings::OStringStream* stream) const override;
  void AppendDebugStringInputs(NUVIOx_strings::OStringStream* stream) const override;
  void AppendDebugStringDetails(NUVIOx_strings::OStringStream* stream) const override;
  void SerializeDebugJsonFields(NUVIOx_strings::OStringStream* stream) const override;
  // Unimplemented "StoreCommand does not yet support broadcasting non-constant scalars" for a
  // non-constant scalar smaller than the target.
  absl::Status Evaluate(DeviceQueue* queue) override;

 private:
  // A scalar source smaller than the target.
  bool IsBroadcast() const;

  std::shared_ptr<Buffer> buffer_;
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_IR_STORE_COMMAND_H_
