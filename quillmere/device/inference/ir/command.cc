/*
 * Implements the base command. Construction lays out the input use records and the output slots in
 * the block's arena. `set_input` and `set_output` keep each value's use list and definition
 * pointer in step with those slots, and the destructor undoes both links before handing the arrays
 * back. Debug text and JSON come from virtual hooks (attributes, inputs, details, JSON fields)
 * that subclasses override, while the base supplies placement, outputs and type. Evaluation checks
 * placement, skips side-effect-free commands, records every buffer in the context's resource set,
 * and then calls the subclass's queue-level `Evaluate`.
 */
#include "quillmere/device/inference/ir/command.h"

#include <cstdint>
#include <new>
#include <string>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/str_format.h"
#include "quillmere/device/inference/ir/block.h"
#include "util/task/status_builder.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

// The short text of a value slot that may still be unset.
std::string ShortText(const Value* value) {
  return value == nullptr ? "<null>" : value->DebugStringShort();
}

// Like `ShortText`, but gives the value's full debug text; it is used for the per-slot lines of
// `AppendDebugStringDetails`.
std::string LongText(const Value* value) {
  return value == nullptr ? "<null>" : value->DebugString();
}

}  // namespace

// Every enumerator has its own case except `kLoad`, which shares the default branch, so an
// out-of-range `Type` also prints as "load".
const char* Command::TypeToString(Type type) {
  switch (type) {
    case kStore:
      return "store";
    case kDiscard:
      return "discard";
    case kConstant:
      return "constant";
    case kIdentity:
      return "identity";
    case kBitcast:
      return "bitcast";
    case kCast:
      return "cast";
    case kReshape:
      return "reshape";
    case kGather:
      return "gather";
    case kScatterUpdate:
      return "scatter_update";
    case kConcat:
      return "concat";
    case kSplit:
      return "split";
    case kStack:
      return "stack";
    case kUnstack:
      return "unstack";
    case kDispatch:
      return "dispatch";
    case kPrint:
      return "print";
    case kSignalEvents:
      return "signal_events";
    case kWaitEvents:
      return "wait_events";
    case kLoad:
    default:
      return "load";
  }
}

// The arena is cached in `allocation_arena_` here so the destructor frees into the same arena the
// arrays came from.
Command::Command(Block* block, int32_t ordinal, Type type, int32_t input_count,
                 int32_t output_count)
    : block_(block), ordinal_(ordinal), type_(type), allocation_arena_(block->arena()) {
  CHECK_GE(input_count, 0);
  CHECK_GE(output_count, 0);
  inputs_.count_ = input_count;
  if (input_count > 0) {
    // Use records are placement-constructed in raw arena memory. Each is stamped with this command
    // as its user so a value's use list leads back to the reading command; their value starts
    // unset.
    inputs_.uses_ = reinterpret_cast<Value::Use*>(
        allocation_arena_->AllocAligned(sizeof(Value::Use) * input_count, alignof(Value::Use)));
    for (int32_t i = 0; i < input_count; ++i) {
      Value::Use* use = new (&inputs_.uses_[i]) Value::Use();
      use->user = this;
    }
  }
  outputs_.count_ = output_count;
  if (output_count > 0) {
    outputs_.values_ = reinterpret_cast<Value**>(
        allocation_arena_->AllocAligned(sizeof(Value*) * output_count, alignof(Value*)));
    // Output slots start null; a zero count leaves `values_` null, which the destructor tests
    // before freeing.
    for (int32_t i = 0; i < output_count; ++i) outputs_.values_[i] = nullptr;
  }
}

Command::~Command() {
  // Each input's use record is taken out of its value's use list so no value keeps pointing into
  // memory that is about to be freed.
  for (Value::Use& use : inputs_) {
    if (use.value != nullptr) use.value->uses_.erase(&use);
    use.value = nullptr;
  }
  for (Value* value : outputs_) {
    // An output's definition is cleared only when it still names this command, because
    // `set_output` on another command may have made that command the value's definer since.
    if (value != nullptr && value->definition_ == this) value->definition_ = nullptr;
  }
  // The outputs were allocated after the inputs: hand them back first so that both can return.
  if (outputs_.values_ != nullptr) {
    allocation_arena_->Free(outputs_.values_, sizeof(Value*) * outputs_.count_);
  }
  if (inputs_.uses_ != nullptr) {
    // The records were placement-constructed, so they are destroyed explicitly before the raw
    // memory goes back to the arena.
    for (Value::Use& use : inputs_) use.~Use();
    allocation_arena_->Free(inputs_.uses_, sizeof(Value::Use) * inputs_.count_);
  }
}

UnsafeArena* Command::arena() const { return block_->arena(); }

void Command::set_input(int32_t i, Value* value) {
  CHECK(value != nullptr) << "set_input needs a value";
  CHECK(i >= 0 && i < inputs_.count_) << "input " << i << " out of " << inputs_.count_;
  Value::Use& use = inputs_.uses_[i];
  // Setting the same value again returns early; without this the use would be erased and pushed
  // again, moving it to the end of the value's use list.
  if (use.value == value) return;
  if (use.value != nullptr) use.value->uses_.erase(&use);
  value->uses_.push_back(&use);
  use.value = value;
}

void Command::set_output(int32_t i, Value* value) {
  CHECK(i >= 0 && i < outputs_.count_) << "output " << i << " out of " << outputs_.count_;
  Value*& slot = outputs_.values_[i];
  // As in the destructor, the old value loses its definition only if this command was still its
  // definer; a null `value` just empties the slot.
  if (slot != nullptr && slot->definition_ == this) slot->definition_ = nullptr;
  if (value != nullptr) value->definition_ = this;
  slot = value;
}

std::string Command::DebugString() const {
  std::string text = DebugStringShort();
  text += "\n";
  NUVIOx_strings::OStringStream stream(&text);
  AppendDebugStringDetails(&stream);
  return text;
}

std::string Command::DebugStringShort() const {
  std::string text;
  NUVIOx_strings::OStringStream stream(&text);
  // Placement prefix, in order of preference: the chosen queue's name in brackets, else the
  // requested placement in parentheses, else a blank "(    ) " so lines align. `%4s` pads names
  // shorter than four characters.
  if (device_queue_ != nullptr) {
    stream << absl::StreamFormat("[%4s] ", device_queue_->name());
  } else if (!device_placement_.device_type.empty()) {
    stream << absl::StreamFormat("(%4s) ", device_placement_.DebugStringShort());
  } else {
    stream << "(    ) ";
  }
  // Outputs are written before " = ". Two outputs a and b give "(a, b) = ", one gives "a = ", and
  // with none the line starts at the type name.
  if (outputs_.size() > 0) {
    if (outputs_.size() > 1) stream << "(";
    for (int32_t i = 0; i < outputs_.size(); ++i) {
      if (i > 0) stream << ", ";
      stream << ShortText(outputs_[i]);
    }
    if (outputs_.size() > 1) stream << ")";
    stream << " = ";
  }
  stream << TypeToString(type_);
  // Subclass hooks fill the attributes and the argument list; `ConcatCommand`, for example,
  // appends its axis after the inputs.
  AppendDebugStringAttribs(&stream);
  stream << "(";
  AppendDebugStringInputs(&stream);
  stream << ")";
  if (!HasSideEffects()) stream << " //NO-OP//";
  return text;
}

void Command::AppendDebugStringAttribs(NUVIOx_strings::OStringStream* /*stream*/) const {}

void Command::AppendDebugStringInputs(NUVIOx_strings::OStringStream* stream) const {
  for (int32_t i = 0; i < inputs_.size(); ++i) {
    if (i > 0) *stream << ", ";
    *stream << ShortText(inputs_[i].value);
  }
}

void Command::AppendDebugStringInputName(int32_t i, NUVIOx_strings::OStringStream* stream) const {
  *stream << i;
}

void Command::AppendDebugStringOutputName(int32_t i,
                                          NUVIOx_strings::OStringStream* stream) const {
  *stream << i;
}

// Written by `DebugString` after the short line. The name hooks let a subclass label slots, and
// the base labels them by index.
void Command::AppendDebugStringDetails(NUVIOx_strings::OStringStream* stream) const {
  for (int32_t i = 0; i < inputs_.size(); ++i) {
    *stream << "   in[";
    AppendDebugStringInputName(i, stream);
    *stream << "]: " << LongText(inputs_[i].value) << "\n";
  }
  for (int32_t i = 0; i < outputs_.size(); ++i) {
    *stream << "  out[";
    AppendDebugStringOutputName(i, stream);
    *stream << "]: " << LongText(outputs_[i]) << "\n";
  }
}

// Inputs are written as their value's ordinal only, since the defining command's output carries
// the full object; unset slots become null. Each array ends with ", " so `SerializeDebugJson` can
// append "id" without a leading comma.
void Command::SerializeDebugJsonFields(NUVIOx_strings::OStringStream* stream) const {
  if (inputs_.size() > 0) {
    *stream << "\"inputs\": [";
    for (int32_t i = 0; i < inputs_.size(); ++i) {
      if (i > 0) *stream << ", ";
      const Value* value = inputs_[i].value;
      if (value == nullptr) {
        *stream << "null";
      } else {
        *stream << value->ordinal();
      }
    }
    *stream << "], ";
  }
  if (outputs_.size() > 0) {
    *stream << "\"outputs\": [";
    for (int32_t i = 0; i < outputs_.size(); ++i) {
      if (i > 0) *stream << ", ";
      if (outputs_[i] == nullptr) {
        *stream << "null";
      } else {
        outputs_[i]->SerializeDebugJson(stream);
      }
    }
    *stream << "], ";
  }
}

void Command::SerializeDebugJson(NUVIOx_strings::OStringStream* stream) const {
  *stream << "{";
  SerializeDebugJsonFields(stream);
  *stream << "\"id\": \"" << reinterpret_cast<uintptr_t>(this) << "\", \"type\": \""
          << TypeToString(type_) << "\"";
  // "sideEffects" is written only when true. "devicePlacement" prefers the queue name over the
  // requested placement, matching `DebugStringShort`.
  if (HasSideEffects()) *stream << ", \"sideEffects\": true";
  if (device_queue_ != nullptr) {
    *stream << ", \"devicePlacement\": \"" << device_queue_->name() << "\"";
  } else if (!device_placement_.device_type.empty()) {
    *stream << ", \"devicePlacement\": \"" << device_placement_.ToString() << "\"";
  }
  *stream << "}";
}

// Slots without a value, or whose value has no buffer, are skipped. The resource set gets a shared
// pointer to each buffer, so the buffer stays alive while the set holds it.
absl::Status Command::AddUsedResources(ResourceSet* resource_set) const {
  for (const Value::Use& use : inputs_) {
    if (use.value != nullptr && use.value->buffer() != nullptr) {
      resource_set->Add(std::shared_ptr<Resource>(use.value->buffer()));
    }
  }
  for (const Value* value : outputs_) {
    if (value != nullptr && value->buffer() != nullptr) {
      resource_set->Add(std::shared_ptr<Resource>(value->buffer()));
    }
  }
  return absl::OkStatus();
}

absl::Status Command::Evaluate(EvaluationContext* context) {
  // The placement check comes first, so an unplaced command fails even when it has no side
  // effects.
  if (device_queue_ == nullptr) {
    return util::FailedPreconditionErrorBuilder()
           << "Command has not yet been placed; no target device queue";
  }
  if (!HasSideEffects()) {
    VLOG(3) << "Skipping side-effect free command:\n" << DebugString() << "\n";
    return absl::OkStatus();
  }
  VLOG(3) << "Evaluating command:\n" << DebugString() << "\n";
  // Resources are recorded before any queue work is issued. If a subclass override of
  // `AddUsedResources` fails, evaluation stops before anything is queued.
  absl::Status status = AddUsedResources(context->resource_set);
  if (!status.ok()) return util::StatusBuilder(std::move(status));
  // Calls the protected overload that each subclass implements.
  return Evaluate(device_queue_);
}

std::ostream& operator<<(std::ostream& os, const Command& command) {
  return os << command.DebugStringShort();
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
