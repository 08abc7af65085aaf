// `Command`: one instruction of a command block, the base of every command type.
//
// A command reads input values and defines output values (value.h); it lives in its block's arena,
// is linked into its block's command list and is destroyed by the block. The placement pass gives
// it a device queue; evaluation then performs it on that queue. Concrete types (loads, stores,
// dispatches, ...) derive from it, set their `kType`, and override `Evaluate(DeviceQueue*)` and
// whatever debug output, buffer usage and side effects differ from the base.
//
//   ASSIGN_OR_RETURN(MyCommand* c, block->AppendCommand<MyCommand>(/*inputs=*/1, /*outputs=*/1));
//   c->set_input(0, source);
//   c->set_output(0, result);
//   c->DebugStringShort();  // "(    ) %v1.f32 = my(%v0.f32)"
//
// Inputs and outputs have fixed counts from construction; `set_input` and `set_output` are the
// only way they change, and they keep the values' use lists and definitions in step.
//
// `EvaluationContext` collects what an evaluation touches. Not thread-safe: a command is used by
// the one thread that records, optimises and evaluates its block.
#ifndef QUILLMERE_DEVICE_INFERENCE_IR_COMMAND_H_
#define QUILLMERE_DEVICE_INFERENCE_IR_COMMAND_H_

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

#include "absl/status/status.h"
#include "base/arena.h"
#include "quillmere/device/base/intrusive_list.h"
#include "quillmere/device/inference/buffer.h"
#include "quillmere/device/inference/device_placement.h"
#include "quillmere/device/inference/device_queue.h"
#include "quillmere/device/inference/ir/value.h"
#include "quillmere/device/inference/resource_set.h"
#include "strings/ostringstream.h"

namespace quillmere {
namespace device {
namespace inference {

class Block;

// What one evaluation of a block touches; the command buffer makes it and keeps the set alive
// until the evaluation's fence has been waited on.
struct EvaluationContext {
  ResourceSet* resource_set = nullptr;
};

class Command {
 public:
  // The command types. The numbering is fixed; `TypeToString` gives each one's text.
  enum Type : int32_t {
    kLoad = 0,
    kStore = 1,
    kDiscard = 2,
    kConstant = 3,
    kIdentity = 4,
    kBitcast = 5,
    kCast = 6,
    kReshape = 7,
    kGather = 8,
    kScatterUpdate = 9,
    kConcat = 10,
    kSplit = 11,
    kStack = 12,
    kUnstack = 13,
    kDispatch = 14,
    kPrint = 15,
    kSignalEvents = 16,
    kWaitEvents = 17,
  };

  // The inputs: a fixed number of use records in the block's arena.
  class InputList {
   public:
    int32_t size() const { return count_; }
    Value::Use& operator[](int32_t i) const { return uses_[i]; }
    Value::Use* begin() const { return uses_; }
    Value::Use* end() const { return uses_ + count_; }

   private:
    friend class Command;
    int32_t count_ = 0;
    Value::Use* uses_ = nullptr;
  };

  // The outputs: a fixed number of value pointers in the block's arena, null until set.
  class OutputList {
   public:
    int32_t size() const { return count_; }
    Value* operator[](int32_t i) const { return values_[i]; }
    Value* const* begin() const { return values_; }
    Value* const* end() const { return values_ + count_; }

   private:
    friend class Command;
    int32_t count_ = 0;
    Value** values_ = nullptr;
  };

  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;
  // Detaches every input from its value's use list and clears the definition of every output
  // value, then hands the arrays back to the arena when they are its newest allocations.
  virtual ~Command();

  // "load", "store", ..., "wait_events"; "load" for any value outside the table.
  static const char* TypeToString(Type type);

  Block* block() const { return block_; }
  Type type() const { return type_; }
  int32_t ordinal() const { return ordinal_; }
  // The block's arena.
  UnsafeArena* arena() const;

  const DevicePlacement& device_placement() const { return device_placement_; }
  void set_device_placement(DevicePlacement placement) {
    device_placement_ = std::move(placement);
  }
  // The queue chosen by placement, or null; borrowed.
  DeviceQueue* device_queue() const { return device_queue_; }
  void set_device_queue(DeviceQueue* queue) { device_queue_ = queue; }

  int32_t input_count() const { return inputs_.size(); }
  int32_t output_count() const { return outputs_.size(); }
  const InputList& inputs() const { return inputs_; }
  const OutputList& outputs() const { return outputs_; }
  // The value input `i` reads, or null while unset.
  Value* input(int32_t i) const { return inputs_[i].value; }
  Value* output(int32_t i) const { return outputs_[i]; }

  // Makes input `i` read `value` (never null): its use moves from the old value's use list to the
  // end of `value`'s. Nothing happens when input `i` already reads `value`.
  void set_input(int32_t i, Value* value);
  // Makes `value` (may be null) output `i`; the old output is no longer defined by this command
  // and `value` is.
  void set_output(int32_t i, Value* value);

  // The usage a value needs of its buffer to serve as this command's input or output.
  virtual BufferUsage buffer_usage() const { return BufferUsage::kTransfer; }
  // False for commands whose evaluation does nothing (they are skipped and print "//NO-OP//").
  virtual bool HasSideEffects() const { return true; }

  // `DebugStringShort()`, a line break and one line per input and output.
  std::string DebugString() const;
  std::string DebugStringLong() const { return DebugString(); }
  // One line: placement, outputs, type, attributes, inputs, and " //NO-OP//" when side-effect
  // free. Example: "[   q] %v0.f32 = load(%v1.i32)".
  std::string DebugStringShort() const;
  // A JSON object: the type's fields ("inputs", "outputs"), then "id", "type", "sideEffects"
  // and "devicePlacement".
  void SerializeDebugJson(NUVIOx_strings::OStringStream* stream) const;

  // Adds the buffer of every input and then every output value that has one. Always OK.
  virtual absl::Status AddUsedResources(ResourceSet* resource_set) const;

  // Performs the command on its queue, adding its resources to the context first.
  // FailedPrecondition "Command has not yet been placed; no target device queue" without a
  // queue; a side-effect-free command is skipped (OK, nothing added).
  absl::Status Evaluate(EvaluationContext* context);

  // Does nothing; kept for callers that record where commands come from.
  void CaptureStackTrace() {}

  // Byte offsets of the two list links, for `IntrusiveList<Command, offset>`.
  static constexpr size_t BlockLinkOffset();
  static constexpr size_t PassLinkOffset();

 protected:
  // Allocates `input_count` unset inputs and `output_count` null outputs in `block`'s arena.
  Command(Block* block, int32_t ordinal, Type type, int32_t input_count, int32_t output_count);

  virtual void AppendDebugStringAttribs(NUVIOx_strings::OStringStream* stream) const;
  virtual void AppendDebugStringInputs(NUVIOx_strings::OStringStream* stream) const;
  virtual void AppendDebugStringInputName(int32_t i, NUVIOx_strings::OStringStream* stream) const;
  virtual void AppendDebugStringOutputName(int32_t i, NUVIOx_strings::OStringStream* stream) const;
  virtual void AppendDebugStringDetails(NUVIOx_strings::OStringStream* stream) const;
  // Writes the type's members, each followed by ", ".
  virtual void SerializeDebugJsonFields(NUVIOx_strings::OStringStream* stream) const;

  // The work of the command on `queue`.
  virtual absl::Status Evaluate(DeviceQueue* queue) = 0;

 private:
  friend class Block;

  IntrusiveListLink block_link_;
  IntrusiveListLink pass_link_;
  Block* block_;
  int32_t ordinal_;
  Type type_;
  InputList inputs_;
  OutputList outputs_;
  DevicePlacement device_placement_;
  DeviceQueue* device_queue_ = nullptr;
  // The arena the arrays came from and the size the command itself was allocated with, so that
  // destruction hands back exactly what was taken.
  UnsafeArena* allocation_arena_;
  size_t allocation_size_ = 0;
};

// Command is polymorphic, so `offsetof` is only conditionally supported by the standard; GCC and
// Clang give the fixed offset of these members, which is all the lists need.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr size_t Command::BlockLinkOffset() { return offsetof(Command, block_link_); }
constexpr size_t Command::PassLinkOffset() { return offsetof(Command, pass_link_); }
#pragma GCC diagnostic pop

// A block's list of commands and an optimiser pass's private work list; neither owns.
using CommandList = IntrusiveList<Command, Command::BlockLinkOffset()>;
using CommandPassList = IntrusiveList<Command, Command::PassLinkOffset()>;

std::ostream& operator<<(std::ostream& os, const Command& command);

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_IR_COMMAND_H_
