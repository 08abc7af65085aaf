// `CommandEncoder`: how the engine records device work.
//
// A caller creates an encoder, records loads, stores, constants, shape operations, dispatches,
// prints and event operations into it, and hands it to the scheduler, whose command buffer
// merges, optimises and evaluates it. Every recording operation validates through the command
// types' `Append` and returns a `TensorRef` to the value the new command defines:
//
//   CommandEncoder encoder;
//   ASSIGN_OR_RETURN(TensorRef x, encoder.Load(*input_tensor));
//   ASSIGN_OR_RETURN(std::vector<TensorRef> y, encoder.Dispatch(set, {x}, placement));
//   RETURN_IF_ERROR(encoder.Store(y[0], *output_tensor));
//
// Memory. The encoder is itself the arena (32768-byte blocks) in which its block, commands,
// values and their arrays live; a value allocator numbers the values and shares equal constants.
// References stay valid as long as the encoder lives (after merging, as long as the command
// buffer keeps it).
//
// Errors. A failed recording returns the command's or called operation's error, with this
// operation's location added; the encoder stays usable, and the block is left as the command's
// `Append` leaves it (constants recorded first, such as index constants and the dispatch
// predicate, stay).
//
// Not thread-safe: one thread records into an encoder at a time.
#ifndef QUILLMERE_DEVICE_INFERENCE_COMMAND_ENCODER_H_
#define QUILLMERE_DEVICE_INFERENCE_COMMAND_ENCODER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/time/time.h"
#include "absl/types/span.h"
#include "base/arena.h"
#include "quillmere/device/base/intrusive_list.h"
#include "quillmere/device/base/ref_ptr.h"
#include "quillmere/device/inference/buffer.h"
#include "quillmere/device/inference/device_executable_set.h"
#include "quillmere/device/inference/device_placement.h"
#include "quillmere/device/inference/device_queue.h"
#include "quillmere/device/inference/event.h"
#include "quillmere/device/inference/ir/block.h"
#include "quillmere/device/inference/ir/command.h"
#include "quillmere/device/inference/ir/print_command.h"
#include "quillmere/device/inference/ir/value.h"
#include "quillmere/device/inference/ir/value_allocator.h"
#include "quillmere/device/inference/quantization_params.h"
#include "quillmere/device/inference/scalar_value.h"
#include "quillmere/device/inference/shape.h"
#include "quillmere/device/inference/tensor.h"
#include "quillmere/device/inference/tensor_attr.h"

namespace quillmere {
namespace device {
namespace inference {

// A handle on one recorded value; copied freely, owns nothing.
struct TensorRef {
  TensorRef() = default;
  // Explicit: a value pointer is never taken for a reference by accident.
  explicit TensorRef(Value* value) : value(value) {}

  Value* value = nullptr;

  const TensorAttr& attr() const { return value->attr(); }
};
// Reference lists are handed to the commands as value lists without copying.
static_assert(sizeof(TensorRef) == sizeof(Value*) && alignof(TensorRef) == alignof(Value*) &&
                  std::is_standard_layout<TensorRef>::value,
              "TensorRef must have the layout of Value*");

class CommandEncoder : public UnsafeArena {
 public:
  static constexpr size_t kArenaBlockSize = 32768;

  using TensorRefMap = absl::flat_hash_map<std::string, TensorRef>;

  CommandEncoder();
  CommandEncoder(const CommandEncoder&) = delete;
  CommandEncoder& operator=(const CommandEncoder&) = delete;
  // Destroys the block, then the values, then the arena.
  ~CommandEncoder() override;

  Block* block() const { return block_; }
  ValueAllocator* value_allocator() { return &value_allocator_; }

  std::string DebugString() const { return block_->DebugString(); }
  std::string DebugStringShort() const { return block_->DebugStringShort(); }

  static absl::Span<Value* const> TensorRefValues(absl::Span<const TensorRef> refs);
  static std::vector<TensorRef> ValueTensorRefs(const Command::OutputList& outputs);

  // Loads, stores and constants.
  absl::StatusOr<TensorRef> Load(const Tensor& tensor);
  absl::StatusOr<TensorRef> Load(TensorAttr attr, std::shared_ptr<Buffer> buffer,
                                 uint64_t offset);
  // The sub-block at leading `indices`: their dimensions become 1, the rank stays.
  absl::StatusOr<TensorRef> Load(const Tensor& tensor, absl::Span<const int> indices);
  absl::Status Store(const TensorRef& ref, const Tensor& target);
  absl::Status Store(const TensorRef& ref, const Tensor& target, absl::Span<const int> indices);
  // The value's byte size at `offset` (a scalar: the whole buffer, a broadcast).
  absl::Status Store(const TensorRef& ref, std::shared_ptr<Buffer> buffer, uint64_t offset);
  // Fills `target` with zero in its own representation (the zero point when quantized).
  absl::Status StoreZeros(const Tensor& target);
  absl::Status StoreConstant(ScalarValue value, std::shared_ptr<Buffer> buffer, uint64_t offset,
                             uint64_t length);
  absl::Status Discard(const Tensor& tensor);
  absl::Status Discard(std::shared_ptr<Buffer> buffer);
  absl::Status Copy(const Tensor& source, absl::Span<const int> source_indices,
                    const Tensor& target, absl::Span<const int> target_indices);
  absl::StatusOr<TensorRef> Constant(TensorAttr attr, ScalarValue value);
  absl::StatusOr<TensorRef> Constant(TensorAttr attr, const ArrayValue& array);
  // A load of the tensor's own buffer when it allows constant use; otherwise of a host copy
  // (the allocator's error with "Unable to allocate constant copy of source tensor" added).
  absl::StatusOr<TensorRef> Constant(const Tensor& tensor);
  absl::StatusOr<TensorRef> Zeros(TensorAttr attr);
  absl::StatusOr<TensorRef> ZerosLike(const TensorRef& ref);

  // Value operations.
  absl::StatusOr<TensorRef> Identity(const TensorRef& ref);
  // Bitcasting to the value's own attributes records an identity.
  absl::StatusOr<TensorRef> Bitcast(const TensorRef& ref, DataType type);
  absl::StatusOr<TensorRef> Bitcast(const TensorRef& ref, DataType type,
                                    QuantizationParams params);
  absl::StatusOr<TensorRef> Cast(const TensorRef& ref, DataType type);
  absl::StatusOr<TensorRef> Cast(const TensorRef& ref, DataType type, QuantizationParams params);
  absl::StatusOr<TensorRef> Reshape(const TensorRef& ref, Shape shape);
  // Inserts a dimension of 1 before `axis` (-rank to rank-1). `ResolveAxis`'s error with
  // "ExpandDims axis=<axis> is out of bounds" added.
  absl::StatusOr<TensorRef> ExpandDims(const TensorRef& ref, int axis);
  absl::StatusOr<TensorRef> Gather(const TensorRef& data, const TensorRef& indices, int axis);
  absl::StatusOr<TensorRef> Gather(const TensorRef& data, absl::Span<const int> indices,
                                   int axis);
  absl::StatusOr<TensorRef> ScatterUpdate(const TensorRef& data, const TensorRef& indices,
                                          const TensorRef& updates);
  absl::StatusOr<TensorRef> ScatterUpdate(const TensorRef& data, absl::Span<const int> indices,
                                          const TensorRef& updates);
  absl::StatusOr<TensorRef> Concat(absl::Span<const TensorRef> refs, int axis);
  // `num_splits` equal pieces. InvalidArgument "Split num_splits must divide evenly into the
  // split axis; ..." and "Split num_splits must not be negative".
  absl::StatusOr<std::vector<TensorRef>> Split(const TensorRef& ref, int num_splits, int axis);
  absl::StatusOr<std::vector<TensorRef>> Split(const TensorRef& ref, std::vector<int> sizes,
                                               int axis);
  absl::StatusOr<TensorRef> Stack(absl::Span<const TensorRef> refs, int axis);
  absl::StatusOr<std::vector<TensorRef>> Unstack(const TensorRef& ref, int axis);

  // Dispatch, print and events.
  absl::StatusOr<std::vector<TensorRef>> Dispatch(std::shared_ptr<DeviceExecutableSet> set,
                                                  absl::Span<const TensorRef> inputs,
                                                  const DevicePlacement& placement);
  absl::StatusOr<std::vector<TensorRef>> DispatchPredicated(
      std::shared_ptr<DeviceExecutableSet> set, const TensorRef& predicate,
      absl::Span<const TensorRef> inputs, const DevicePlacement& placement);
  // Inputs by edge name (entries naming no edge are ignored); outputs by edge name.
  // InvalidArgument "Executable set <name> required input <edge> not provided".
  absl::StatusOr<TensorRefMap> Dispatch(std::shared_ptr<DeviceExecutableSet> set,
                                        const TensorRefMap& inputs,
                                        const DevicePlacement& placement);
  absl::StatusOr<TensorRefMap> DispatchPredicated(std::shared_ptr<DeviceExecutableSet> set,
                                                  const TensorRef& predicate,
                                                  const TensorRefMap& inputs,
                                                  const DevicePlacement& placement);
  // The pass-through value: route later uses through it, or the print is removed as unused.
  absl::StatusOr<TensorRef> Print(PrintDisplayMode mode, std::string message,
                                  const TensorRef& ref);
  // Records the event command already placed on `queue`.
  absl::Status SignalEvents(std::vector<ref_ptr<Event>> events, DeviceQueue* queue);
  absl::Status WaitEvents(std::vector<ref_ptr<Event>> events, absl::Duration timeout,
                          DeviceQueue* queue);

  // Byte offset of the link that puts the encoder on a command buffer's pending list.
  static constexpr size_t PendingLinkOffset();

 private:
  absl::StatusOr<TensorRef> ConstantTrue();

  ValueAllocator value_allocator_;
  Block* block_ = nullptr;
  IntrusiveListLink pending_link_;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr size_t CommandEncoder::PendingLinkOffset() {
  return offsetof(CommandEncoder, pending_link_);
}
#pragma GCC diagnostic pop

// A command buffer's pending encoders, in merge order; owning.
using CommandEncoderList =
    IntrusiveList<std::unique_ptr<CommandEncoder>, CommandEncoder::PendingLinkOffset()>;

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_COMMAND_ENCODER_H_
