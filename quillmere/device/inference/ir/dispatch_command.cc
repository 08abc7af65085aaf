/*
 * Records and runs dispatches of a device executable. `Append` validates everything before
 * recording the command. It first finds the executable and queue for the placement, then checks
 * the input count. Next it picks a variant from the stride axes, then checks that the variant's
 * edges and input attributes fit the set. Only after that does it append the command and allocate
 * one output per output edge from the variant's attributes. `Evaluate` looks up the executable
 * again by the stored placement, checks every bound value has a buffer, and hands the queue one
 * request with input and output bindings in edge order.
 */
#include "quillmere/device/inference/ir/dispatch_command.h"

#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "quillmere/device/inference/device_driver.h"
#include "quillmere/device/inference/ir/block.h"
#include "quillmere/device/inference/ir/copy_util.h"
#include "quillmere/device/inference/ir/value_allocator.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

// An absent flatbuffer name gives an empty view; the view borrows the flatbuffer's storage, so it
// stays valid only as long as the definition does.
absl::string_view EdgeName(const ExecutableEdge& edge) {
  const flatbuffers::String* name = edge.def->name();
  return name == nullptr ? absl::string_view() : absl::string_view(name->c_str(), name->size());
}

}  // namespace

// Walks every (input index, axis) pair in the edge map's stride axes and, within each, every
// variant in order, returning the first match. Integer division means a variant matches when the
// input's extent lies between its extent and just under twice it. Example: an input extent of 5
// against variant extents 8 then 4 gives 5/8 = 0, no match, then 5/4 = 1, so variant 1 is chosen.
absl::StatusOr<std::pair<int32_t, bool>> DispatchCommand::ChooseVariant(
    const DeviceExecutableSet& set, const DeviceExecutable& executable,
    absl::Span<Value* const> inputs) {
  const std::vector<DeviceExecutable::Variant>& variants = executable.variants();
  for (const auto& entry : set.edge_map().input_dispatch_stride_axes) {
    const int input_index = entry.first;
    const Shape& shape = inputs[input_index]->shape();
    // An axis that does not resolve for this input fails the whole choice.
    ASSIGN_OR_RETURN(const int axis, shape.ResolveAxis(entry.second));
    // A scalar counts as extent 1 and is never indexed.
    const int extent = shape.rank() == 0 ? 1 : shape[axis];
    for (size_t v = 0; v < variants.size(); ++v) {
      const std::vector<TensorAttr>& attrs = variants[v].inputs();
      // A variant without this input or axis cannot match.
      if (input_index >= static_cast<int>(attrs.size())) continue;
      const Shape& variant_shape = attrs[input_index].shape;
      if (axis >= variant_shape.rank()) continue;
      const int variant_extent = variant_shape[axis];
      // A zero extent is skipped to avoid dividing by zero.
      if (variant_extent != 0 && extent / variant_extent == 1) {
        return std::make_pair(static_cast<int32_t>(v), true);
      }
    }
  }
  // With no match, or no variants at all, variant 0 is returned; `Append` checks the empty case
  // separately.
  return std::make_pair(int32_t{0}, false);
}

absl::StatusOr<DispatchCommand*> DispatchCommand::Append(Block* block,
                                                         std::shared_ptr<DeviceExecutableSet> set,
                                                         Value* predicate,
                                                         absl::Span<Value* const> inputs,
                                                         const DevicePlacement& placement) {
  // Placement is resolved first, so a missing executable or queue is reported before any argument
  // check.
  ASSIGN_OR_RETURN(DeviceExecutable * executable, set->Find(placement));
  ASSIGN_OR_RETURN(DeviceQueue * queue, executable->driver()->ResolvePlacement(placement));
  // Must come before `ChooseVariant`, which indexes `inputs` by the set's edge indices.
  if (inputs.size() != set->inputs().size()) {
    return util::InvalidArgumentErrorBuilder()
           << "Executable requires " << set->inputs().size() << " inputs but only "
           << inputs.size() << " were provided";
  }
  ASSIGN_OR_RETURN((std::pair<int32_t, bool> choice), ChooseVariant(*set, *executable, inputs));
  const int32_t variant_index = choice.first;
  const bool stride_one = choice.second;
  const std::string executable_name =
      executable->def()->name() == nullptr ? std::string() : executable->def()->name()->str();
  // Needed because `ChooseVariant` returns index 0 even when the list is empty.
  if (executable->variants().empty()) {
    return util::InvalidArgumentErrorBuilder() << "Executable " << executable_name
                                               << " has no variant";
  }
  const DeviceExecutable::Variant& variant = executable->variants()[variant_index];
  // Another driver's executable may disagree with the set's edges; never index past its lists.
  if (variant.inputs().size() != set->inputs().size() ||
      variant.outputs().size() != set->outputs().size()) {
    return util::InvalidArgumentErrorBuilder()
           << "Variant " << variant_index << " of executable " << executable_name
           << " does not match the set's edges";
  }
  // Attributes are checked against the chosen variant, not the set's edges, so a different variant
  // can change what is accepted.
  for (size_t i = 0; i < inputs.size(); ++i) {
    RETURN_IF_ERROR(CheckTensorCompatibility(inputs[i]->attr(), variant.inputs()[i]))
        << "Input " << EdgeName(set->inputs()[i])
        << " attributes do not match the expectations of the executable";
  }
  // A predicate is accepted only when it is the constant true; it never becomes an input of the
  // dispatch.
  if (predicate != nullptr) {
    if (!predicate->is_constant_true()) {
      return util::InvalidArgumentErrorBuilder()
             << "Executable set " << executable_name
             << " does not support predication but a non-constant predicate value was specified "
                "during dispatch";
    }
    // When nothing else reads the constant, its defining command is erased so the block does not
    // keep a dead constant.
    if (!predicate->has_uses() && predicate->definition() != nullptr) {
      RETURN_IF_ERROR(block->EraseCommand(predicate->definition()));
    }
  }
  const int32_t output_count = static_cast<int32_t>(set->outputs().size());
  // Recorded only after every check passed, so those failures leave the block unchanged.
  ASSIGN_OR_RETURN(DispatchCommand * command,
                   block->AppendCommand<DispatchCommand>(static_cast<int32_t>(inputs.size()),
                                                         output_count));
  for (size_t i = 0; i < inputs.size(); ++i) command->set_input(i, inputs[i]);
  for (int32_t j = 0; j < output_count; ++j) {
    const TensorAttr& attr = variant.outputs()[j];
    // The resolved axis is not used: only the status is kept, so an output whose stride axis does
    // not fit its shape fails the append.
    if (stride_one) {
      absl::optional<int> axis = set->edge_map().GetOutputDispatchStrideAxis(j);
      if (axis.has_value()) {
        RETURN_IF_ERROR(attr.shape.ResolveAxis(*axis).status());
      }
    }
    // A failure here returns with the command already in the block, holding the outputs made so
    // far and no placement or queue.
    ASSIGN_OR_RETURN(Value * output, block->value_allocator()->Allocate(attr));
    command->set_output(j, output);
  }
  command->set_device_placement(placement);
  command->set_device_queue(queue);
  command->executable_set_ = std::move(set);
  // Always false here, so the predicate branches below never run for commands made by this
  // `Append`.
  command->is_predicated_ = false;
  command->variant_index_ = variant_index;
  return command;
}

absl::Status DispatchCommand::AddUsedResources(ResourceSet* resource_set) const {
  RETURN_IF_ERROR(Command::AddUsedResources(resource_set));
  // Shares ownership of the set with the resource set, keeping the executables alive while the
  // resource set holds it.
  if (executable_set_ != nullptr) resource_set->Add(std::shared_ptr<Resource>(executable_set_));
  return absl::OkStatus();
}

void DispatchCommand::AppendDebugStringAttribs(NUVIOx_strings::OStringStream* stream) const {
  // Empty unless predicated, so ordinary dispatches print no suffix.
  if (is_predicated_) *stream << "_pred";
}

void DispatchCommand::AppendDebugStringInputs(NUVIOx_strings::OStringStream* stream) const {
  *stream << (executable_set_ == nullptr ? std::string("?") : executable_set_->name()) << "."
          << variant_index_ << ", ";
  Command::AppendDebugStringInputs(stream);
}

void DispatchCommand::AppendDebugStringInputName(int32_t i,
                                                 NUVIOx_strings::OStringStream* stream) const {
  // The trailing predicate input, when present, is named "_pred"; other inputs take their edge
  // names, and any index past the set's edges prints as a number.
  if (is_predicated_ && i == input_count() - 1) {
    *stream << "_pred";
  } else if (executable_set_ != nullptr && i < static_cast<int32_t>(executable_set_->inputs().size())) {
    *stream << EdgeName(executable_set_->inputs()[i]);
  } else {
    *stream << i;
  }
}

void DispatchCommand::AppendDebugStringOutputName(int32_t i,
                                                  NUVIOx_strings::OStringStream* stream) const {
  // Output names follow the same rule as inputs, without the predicate case.
  if (executable_set_ != nullptr && i < static_cast<int32_t>(executable_set_->outputs().size())) {
    *stream << EdgeName(executable_set_->outputs()[i]);
  } else {
    *stream << i;
  }
}

void DispatchCommand::SerializeDebugJsonFields(NUVIOx_strings::OStringStream* stream) const {
  Command::SerializeDebugJsonFields(stream);
  *stream << "\"isPredicated\": " << (is_predicated_ ? "true" : "false") << ", ";
  // Omitted entirely, including its key, when there is no set.
  if (executable_set_ != nullptr) {
    *stream << "\"executableSet\": ";
    executable_set_->SerializeDebugJson(stream);
    *stream << ", ";
  }
}

absl::Status DispatchCommand::Evaluate(DeviceQueue* queue) {
  // Looked up again from the stored placement rather than cached, so a placement that no longer
  // resolves fails here.
  ASSIGN_OR_RETURN(DeviceExecutable * executable, executable_set_->Find(device_placement()));
  // The predicate, being the last input, is bound separately and not as an ordinary input.
  const int32_t bound_inputs = is_predicated_ ? input_count() - 1 : input_count();
  std::vector<BufferBinding> input_bindings;
  input_bindings.reserve(bound_inputs);
  for (int32_t i = 0; i < bound_inputs; ++i) {
    // Every input and output is checked before the request is built, so the queue never receives a
    // null binding.
    RETURN_IF_ERROR(CheckHasBuffer(input(i)));
    input_bindings.push_back({input(i)->buffer().get(), input(i)->attr()});
  }
  std::vector<BufferBinding> output_bindings;
  output_bindings.reserve(output_count());
  for (Value* out : outputs()) {
    RETURN_IF_ERROR(CheckHasBuffer(out));
    output_bindings.push_back({out->buffer().get(), out->attr()});
  }
  DeviceQueue::DispatchRequest request;
  request.executable = executable;
  request.variant_index = variant_index_;
  if (is_predicated_) {
    Value* predicate = input(input_count() - 1);
    RETURN_IF_ERROR(CheckHasBuffer(predicate));
    request.predication = {predicate->buffer().get(), predicate->attr()};
  }
  request.input_buffers = input_bindings;
  request.output_buffers = output_bindings;
  // The queue's result is returned as is.
  return queue->Dispatch(request);
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
