/*
 * Records tensor work as commands appended to a single block. Each recording call passes its
 * operands' values to a command type's Append and wraps the new output value in a TensorRef. The
 * encoder is itself an arena that holds the block and hands it value_allocator_, and destroying
 * the encoder destroys the block. Composite calls lower to simpler ones: Copy becomes Load then
 * Store, index-list Gather and ScatterUpdate first record an int32 Constant, and Dispatch records
 * a true predicate then calls DispatchPredicated. Errors from Append or from shape checks are
 * returned as they arise.
 */
#include "quillmere/device/inference/command_encoder.h"

#include <new>
#include <utility>

#include "absl/log/log.h"
#include "quillmere/device/inference/allocator.h"
#include "quillmere/device/inference/ir/bitcast_command.h"
#include "quillmere/device/inference/ir/cast_command.h"
#include "quillmere/device/inference/ir/concat_command.h"
#include "quillmere/device/inference/ir/constant_command.h"
#include "quillmere/device/inference/ir/discard_command.h"
#include "quillmere/device/inference/ir/dispatch_command.h"
#include "quillmere/device/inference/ir/gather_command.h"
#include "quillmere/device/inference/ir/identity_command.h"
#include "quillmere/device/inference/ir/load_command.h"
#include "quillmere/device/inference/ir/reshape_command.h"
#include "quillmere/device/inference/ir/scatter_update_command.h"
#include "quillmere/device/inference/ir/signal_events_command.h"
#include "quillmere/device/inference/ir/split_command.h"
#include "quillmere/device/inference/ir/stack_command.h"
#include "quillmere/device/inference/ir/store_command.h"
#include "quillmere/device/inference/ir/wait_events_command.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

// A TensorRef wraps only the value pointer, and TensorRefValues depends on that layout.
TensorRef Ref(Value* value) { return TensorRef{value}; }

// An edge whose definition has no name gives an empty view.
absl::string_view EdgeName(const ExecutableEdge& edge) {
  const flatbuffers::String* name = edge.def->name();
  return name == nullptr ? absl::string_view() : absl::string_view(name->c_str(), name->size());
}

// Byte size of a dense tensor: float32 with shape {2, 3} gives 4 * 6 = 24. element_count is
// widened to 64 bits before the product.
uint64_t ByteSize(const TensorAttr& attr) {
  return DataTypeSize(attr.type) * static_cast<uint64_t>(attr.shape.element_count());
}

}  // namespace

// The UnsafeArena base is built before value_allocator_, so the allocator can take this. The block
// is placement-constructed in arena memory.
CommandEncoder::CommandEncoder() : UnsafeArena(kArenaBlockSize), value_allocator_(this) {
  void* memory = AllocAligned(sizeof(Block), alignof(Block));
  block_ = new (memory) Block(this, &value_allocator_, 0);
}

// The block is destroyed through the arena that allocated it rather than with delete.
CommandEncoder::~CommandEncoder() { base::DeleteInArena(this, block_); }

absl::Span<Value* const> CommandEncoder::TensorRefValues(absl::Span<const TensorRef> refs) {
  // Reads a span of TensorRefs as a span of their Value pointers without copying, relying on a
  // TensorRef holding only that pointer. The result aliases refs and is valid only as long as refs
  // is.
  return absl::Span<Value* const>(reinterpret_cast<Value* const*>(refs.data()), refs.size());
}

std::vector<TensorRef> CommandEncoder::ValueTensorRefs(const Command::OutputList& outputs) {
  std::vector<TensorRef> refs;
  refs.reserve(outputs.size());
  // One TensorRef per output, in the command's output order.
  for (Value* value : outputs) refs.push_back(Ref(value));
  return refs;
}

absl::StatusOr<TensorRef> CommandEncoder::Load(const Tensor& tensor) {
  // Loads the whole tensor from offset 0 with its own attributes.
  return Load(tensor.attr(), tensor.buffer(), 0);
}

absl::StatusOr<TensorRef> CommandEncoder::Load(TensorAttr attr, std::shared_ptr<Buffer> buffer,
                                               uint64_t offset) {
  ASSIGN_OR_RETURN(LoadCommand * load,
                   LoadCommand::Append(block_, std::move(attr), std::move(buffer), offset));
  return Ref(load->output(0));
}

absl::StatusOr<TensorRef> CommandEncoder::Load(const Tensor& tensor,
                                               absl::Span<const int> indices) {
  // Any CalculateOffset error returns before a command is appended.
  ASSIGN_OR_RETURN(uint64_t offset, tensor.attr().CalculateOffset(indices));
  TensorAttr attr = tensor.attr();
  // Indices select leading dimensions, and each indexed dimension shrinks to 1. Example: shape {4,
  // 3} with indices {2} loads a {1, 3} tensor at the offset computed for {2}.
  for (size_t i = 0; i < indices.size(); ++i) attr.shape[static_cast<int>(i)] = 1;
  return Load(std::move(attr), tensor.buffer(), offset);
}

absl::Status CommandEncoder::Store(const TensorRef& ref, const Tensor& target) {
  // Only Append's status is kept; the store command itself is not returned.
  RETURN_IF_ERROR(StoreCommand::Append(block_, ref.value, target).status());
  return absl::OkStatus();
}

absl::Status CommandEncoder::Store(const TensorRef& ref, const Tensor& target,
                                   absl::Span<const int> indices) {
  // Same index rule as the indexed Load: the store goes to the computed offset in target's buffer.
  ASSIGN_OR_RETURN(uint64_t offset, target.attr().CalculateOffset(indices));
  return Store(ref, target.buffer(), offset);
}

absl::Status CommandEncoder::Store(const TensorRef& ref, std::shared_ptr<Buffer> buffer,
                                   uint64_t offset) {
  // A value of rank 1 or more stores exactly its own bytes, for example float32 {2, 3} gives 24. A
  // rank-0 value takes the whole buffer's byte length as its length.
  const uint64_t length =
      ref.value->shape().rank() >= 1 ? ByteSize(ref.value->attr()) : buffer->byte_length();
  RETURN_IF_ERROR(
      StoreCommand::Append(block_, ref.value, std::move(buffer), offset, length).status());
  return absl::OkStatus();
}

absl::Status CommandEncoder::StoreZeros(const Tensor& target) {
  const TensorAttr& attr = target.attr();
  // The zero carries the target's type and quantisation. It is recorded as a rank-0 constant that
  // the tensor overload of Store writes to target.
  ScalarValue zero(attr.type, attr.quantization, 0.0f);
  ASSIGN_OR_RETURN(TensorRef constant,
                   Constant(TensorAttr(attr.type, Shape(), attr.quantization), zero));
  return Store(constant, target);
}

absl::Status CommandEncoder::StoreConstant(ScalarValue value, std::shared_ptr<Buffer> buffer,
                                           uint64_t offset, uint64_t length) {
  // The caller's length is passed through unchanged instead of being derived from the value's
  // shape, as the buffer overload of Store does.
  ASSIGN_OR_RETURN(TensorRef constant, Constant(TensorAttr(value.type(), Shape()), value));
  RETURN_IF_ERROR(
      StoreCommand::Append(block_, constant.value, std::move(buffer), offset, length).status());
  return absl::OkStatus();
}

absl::Status CommandEncoder::Discard(const Tensor& tensor) { return Discard(tensor.buffer()); }

absl::Status CommandEncoder::Discard(std::shared_ptr<Buffer> buffer) {
  RETURN_IF_ERROR(DiscardCommand::Append(block_, std::move(buffer)).status());
  return absl::OkStatus();
}

absl::Status CommandEncoder::Copy(const Tensor& source, absl::Span<const int> source_indices,
                                  const Tensor& target, absl::Span<const int> target_indices) {
  // With empty index spans no dimension shrinks, so the whole source tensor is loaded.
  ASSIGN_OR_RETURN(TensorRef loaded, Load(source, source_indices));
  return Store(loaded, target, target_indices);
}

absl::StatusOr<TensorRef> CommandEncoder::Constant(TensorAttr attr, ScalarValue value) {
  ASSIGN_OR_RETURN(ConstantCommand * constant,
                   ConstantCommand::Append(block_, std::move(attr), value));
  return Ref(constant->output(0));
}

absl::StatusOr<TensorRef> CommandEncoder::Constant(TensorAttr attr, const ArrayValue& array) {
  ASSIGN_OR_RETURN(ConstantCommand * constant,
                   ConstantCommand::Append(block_, std::move(attr), array));
  return Ref(constant->output(0));
}

absl::StatusOr<TensorRef> CommandEncoder::Constant(const Tensor& tensor) {
  // A buffer already marked kConstant is loaded in place. Any other buffer is copied now, at
  // record time, so later writes to the source never reach the recorded constant.
  if (AnyBitSet(tensor.buffer()->usage(), BufferUsage::kConstant)) return Load(tensor);
  VLOG(1) << "Non-constant buffer provided to a Constant command; copying! "
          << tensor.DebugStringShort();
  // The copy is host-local and read-only, with transfer, mapping and dispatch usage. A failed
  // allocation returns with a note appended.
  ASSIGN_OR_RETURN(
      std::shared_ptr<Buffer> copy,
      Allocator::host_local()->AllocateCopy(
          MemoryType::kHostLocal,
          BufferUsage::kConstant | BufferUsage::kTransfer | BufferUsage::kMapping |
              BufferUsage::kDispatch,
          MemoryAccess::kRead, tensor.buffer().get()),
      _ << "Unable to allocate constant copy of source tensor");
  return Load(tensor.attr(), std::move(copy), 0);
}

absl::StatusOr<TensorRef> CommandEncoder::Zeros(TensorAttr attr) {
  // attr sets the result's type and shape, while the fill value is always given as a float32 zero.
  return Constant(std::move(attr), ScalarValue(DataType::kFloat32, QuantizationParams(), 0.0f));
}

absl::StatusOr<TensorRef> CommandEncoder::ZerosLike(const TensorRef& ref) {
  // The result has ref's attributes, but it is a new constant and does not depend on ref's
  // contents.
  return Zeros(ref.value->attr());
}

absl::StatusOr<TensorRef> CommandEncoder::Identity(const TensorRef& ref) {
  ASSIGN_OR_RETURN(IdentityCommand * identity, IdentityCommand::Append(block_, ref.value));
  return Ref(identity->output(0));
}

absl::StatusOr<TensorRef> CommandEncoder::Bitcast(const TensorRef& ref, DataType type) {
  return Bitcast(ref, type, QuantizationParams());
}

absl::StatusOr<TensorRef> CommandEncoder::Bitcast(const TensorRef& ref, DataType type,
                                                  QuantizationParams params) {
  // Any AsBitcast error returns before a command is appended.
  ASSIGN_OR_RETURN(TensorAttr attr, ref.value->attr().AsBitcast(type, params));
  // When the reinterpretation changes nothing, an identity is recorded instead of a bitcast.
  if (TensorAttr::Equal(attr, ref.value->attr())) return Identity(ref);
  ASSIGN_OR_RETURN(BitcastCommand * bitcast,
                   BitcastCommand::Append(block_, ref.value, std::move(attr)));
  return Ref(bitcast->output(0));
}

absl::StatusOr<TensorRef> CommandEncoder::Cast(const TensorRef& ref, DataType type) {
  return Cast(ref, type, QuantizationParams());
}

absl::StatusOr<TensorRef> CommandEncoder::Cast(const TensorRef& ref, DataType type,
                                               QuantizationParams params) {
  ASSIGN_OR_RETURN(CastCommand * cast, CastCommand::Append(block_, ref.value, type, params));
  return Ref(cast->output(0));
}

absl::StatusOr<TensorRef> CommandEncoder::Reshape(const TensorRef& ref, Shape shape) {
  ASSIGN_OR_RETURN(ReshapeCommand * reshape, ReshapeCommand::Append(block_, ref.value, shape));
  return Ref(reshape->output(0));
}

absl::StatusOr<TensorRef> CommandEncoder::ExpandDims(const TensorRef& ref, int axis) {
  Shape shape = ref.value->shape();
  // Example: shape {2, 3} with axis 1 inserts a 1 at position 1, giving {2, 1, 3}, which is
  // recorded as a reshape.
  ASSIGN_OR_RETURN(int position, shape.ResolveAxis(axis),
                   _ << "ExpandDims axis=" << axis << " is out of bounds");
  // A shape already at kMaxRank has no room for another dimension.
  if (shape.rank() >= Shape::kMaxRank) {
    return util::InvalidArgumentErrorBuilder()
           << "ExpandDims axis=" << axis << " would exceed 6 dimensions";
  }
  shape.insert(position, 1);
  return Reshape(ref, shape);
}

absl::StatusOr<TensorRef> CommandEncoder::Gather(const TensorRef& data, const TensorRef& indices,
                                                 int axis) {
  ASSIGN_OR_RETURN(GatherCommand * gather,
                   GatherCommand::Append(block_, data.value, indices.value, axis));
  return Ref(gather->output(0));
}

absl::StatusOr<TensorRef> CommandEncoder::Gather(const TensorRef& data,
                                                 absl::Span<const int> indices, int axis) {
  // The index list becomes an int32 constant of shape {n}, for example {0, 2} gives a {2} tensor,
  // which the tensor overload then gathers with.
  ASSIGN_OR_RETURN(TensorRef constant,
                   Constant(TensorAttr(DataType::kInt32, {static_cast<int>(indices.size())}),
                            ArrayValue(absl::Span<const int32_t>(indices))));
  return Gather(data, constant, axis);
}

absl::StatusOr<TensorRef> CommandEncoder::ScatterUpdate(const TensorRef& data,
                                                        const TensorRef& indices,
                                                        const TensorRef& updates) {
  ASSIGN_OR_RETURN(ScatterUpdateCommand * scatter,
                   ScatterUpdateCommand::Append(block_, data.value, indices.value, updates.value));
  return Ref(scatter->output(0));
}

absl::StatusOr<TensorRef> CommandEncoder::ScatterUpdate(const TensorRef& data,
                                                        absl::Span<const int> indices,
                                                        const TensorRef& updates) {
  // Same lowering as the index-list Gather: the indices become an int32 constant of shape {n}.
  ASSIGN_OR_RETURN(TensorRef constant,
                   Constant(TensorAttr(DataType::kInt32, {static_cast<int>(indices.size())}),
                            ArrayValue(absl::Span<const int32_t>(indices))));
  return ScatterUpdate(data, constant, updates);
}

absl::StatusOr<TensorRef> CommandEncoder::Concat(absl::Span<const TensorRef> refs, int axis) {
  ASSIGN_OR_RETURN(ConcatCommand * concat,
                   ConcatCommand::Append(block_, TensorRefValues(refs), axis));
  return Ref(concat->output(0));
}

absl::StatusOr<std::vector<TensorRef>> CommandEncoder::Split(const TensorRef& ref,
                                                             int num_splits, int axis) {
  const Shape& shape = ref.value->shape();
  // Axis errors return before the count checks.
  ASSIGN_OR_RETURN(int resolved, shape.ResolveAxis(axis));
  if (num_splits < 0) {
    return util::InvalidArgumentErrorBuilder() << "Split num_splits must not be negative";
  }
  // A scalar is treated as having extent 1 along the resolved axis.
  const int extent = shape.rank() == 0 ? 1 : shape[resolved];
  // Example: extent 6 with num_splits 3 passes and gives sizes {2, 2, 2}, while num_splits 4 fails
  // because 6 % 4 = 2. num_splits 0 passes only for extent 0, gives no sizes and never divides.
  if ((num_splits == 0 && extent != 0) || (num_splits != 0 && extent % num_splits != 0)) {
    return util::InvalidArgumentErrorBuilder()
           << "Split num_splits must divide evenly into the split axis; input shape=" << shape
           << " axis=" << resolved << ", shape[axis]=" << extent;
  }
  std::vector<int> sizes(num_splits, num_splits == 0 ? 0 : extent / num_splits);
  return Split(ref, std::move(sizes), resolved);
}

absl::StatusOr<std::vector<TensorRef>> CommandEncoder::Split(const TensorRef& ref,
                                                             std::vector<int> sizes, int axis) {
  ASSIGN_OR_RETURN(SplitCommand * split,
                   SplitCommand::Append(block_, ref.value, std::move(sizes), axis));
  // One TensorRef per split piece, in order.
  return ValueTensorRefs(split->outputs());
}

absl::StatusOr<TensorRef> CommandEncoder::Stack(absl::Span<const TensorRef> refs, int axis) {
  ASSIGN_OR_RETURN(StackCommand * stack, StackCommand::Append(block_, TensorRefValues(refs), axis));
  return Ref(stack->output(0));
}

absl::StatusOr<std::vector<TensorRef>> CommandEncoder::Unstack(const TensorRef& ref, int axis) {
  ASSIGN_OR_RETURN(UnstackCommand * unstack, UnstackCommand::Append(block_, ref.value, axis));
  return ValueTensorRefs(unstack->outputs());
}

absl::StatusOr<TensorRef> CommandEncoder::ConstantTrue() {
  // A rank-0 bool constant, encoded from 1.0f.
  return Constant(TensorAttr(DataType::kBool, Shape()),
                  ScalarValue(DataType::kBool, QuantizationParams(), 1.0f));
}

absl::StatusOr<std::vector<TensorRef>> CommandEncoder::Dispatch(
    std::shared_ptr<DeviceExecutableSet> set, absl::Span<const TensorRef> inputs,
    const DevicePlacement& placement) {
  // An always-true predicate makes the dispatch unconditional, and each call records its own
  // constant.
  ASSIGN_OR_RETURN(TensorRef predicate, ConstantTrue());
  return DispatchPredicated(std::move(set), predicate, inputs, placement);
}

absl::StatusOr<std::vector<TensorRef>> CommandEncoder::DispatchPredicated(
    std::shared_ptr<DeviceExecutableSet> set, const TensorRef& predicate,
    absl::Span<const TensorRef> inputs, const DevicePlacement& placement) {
  ASSIGN_OR_RETURN(DispatchCommand * dispatch,
                   DispatchCommand::Append(block_, std::move(set), predicate.value,
                                           TensorRefValues(inputs), placement));
  return ValueTensorRefs(dispatch->outputs());
}

absl::StatusOr<CommandEncoder::TensorRefMap> CommandEncoder::Dispatch(
    std::shared_ptr<DeviceExecutableSet> set, const TensorRefMap& inputs,
    const DevicePlacement& placement) {
  ASSIGN_OR_RETURN(TensorRef predicate, ConstantTrue());
  return DispatchPredicated(std::move(set), predicate, inputs, placement);
}

absl::StatusOr<CommandEncoder::TensorRefMap> CommandEncoder::DispatchPredicated(
    std::shared_ptr<DeviceExecutableSet> set, const TensorRef& predicate,
    const TensorRefMap& inputs, const DevicePlacement& placement) {
  std::vector<TensorRef> ordered;
  // Inputs are put in the set's input-edge order and looked up by edge name, so map entries that
  // no edge names are ignored.
  ordered.reserve(set->inputs().size());
  for (const ExecutableEdge& edge : set->inputs()) {
    auto it = inputs.find(EdgeName(edge));
    // A missing input fails before any dispatch command is appended, although the predicate
    // constant recorded by Dispatch is already in the block.
    if (it == inputs.end()) {
      return util::InvalidArgumentErrorBuilder() << "Executable set " << set->name()
                                                 << " required input " << EdgeName(edge)
                                                 << " not provided";
    }
    ordered.push_back(it->second);
  }
  // set is moved into the call below, so this extra reference keeps the set readable when naming
  // the outputs afterwards.
  const std::shared_ptr<DeviceExecutableSet> keep = set;
  ASSIGN_OR_RETURN(std::vector<TensorRef> outputs,
                   DispatchPredicated(std::move(set), predicate, ordered, placement));
  TensorRefMap result;
  for (size_t j = 0; j < outputs.size(); ++j) {
    // Outputs are paired with the set's output edges by position, and emplace keeps the first
    // output when two edges share a name.
    result.emplace(std::string(EdgeName(keep->outputs()[j])), outputs[j]);
  }
  return result;
}

absl::StatusOr<TensorRef> CommandEncoder::Print(PrintDisplayMode mode, std::string message,
                                                const TensorRef& ref) {
  ASSIGN_OR_RETURN(PrintCommand * print,
                   PrintCommand::Append(block_, mode, std::move(message), ref.value));
  return Ref(print->output(0));
}

absl::Status CommandEncoder::SignalEvents(std::vector<ref_ptr<Event>> events,
                                          DeviceQueue* queue) {
  ASSIGN_OR_RETURN(SignalEventsCommand * signal,
                   SignalEventsCommand::Append(block_, std::move(events)));
  // The queue is set at record time, before any pass runs on the block.
  signal->set_device_queue(queue);
  return absl::OkStatus();
}

absl::Status CommandEncoder::WaitEvents(std::vector<ref_ptr<Event>> events,
                                        absl::Duration timeout, DeviceQueue* queue) {
  ASSIGN_OR_RETURN(WaitEventsCommand * wait,
                   WaitEventsCommand::Append(block_, std::move(events), timeout));
  // As with SignalEvents, the queue is assigned here at record time.
  wait->set_device_queue(queue);
  return absl::OkStatus();
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
