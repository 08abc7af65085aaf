// `Block`: an ordered list of commands, the program the engine optimises and then evaluates.
//
// The command encoder appends commands to its block; the command buffer merges the blocks of
// several encoders into one, lets the optimiser passes move, replace and erase commands, validates
// the result and evaluates it command by command on the queue each command was placed on.
//
//   Block block(&arena, &values, /*index=*/0);
//   ASSIGN_OR_RETURN(MyCommand* c, block.AppendCommand<MyCommand>(/*inputs=*/1, /*outputs=*/1));
//   RETURN_IF_ERROR(block.Validate());
//   EvaluationContext context{&resources};
//   RETURN_IF_ERROR(block.Evaluate(&context));
//
// Order. Each command carries an ordinal, a cheap order test that is not kept exact while editing:
// moves mark the ordinals dirty, and readers that need the order (`CompareCommandOrder`,
// `Validate`, `HasDependency`, usage-tree moves) renumber first. The `...AndDirty` moves touch
// neither ordinals nor the flag; their callers renumber themselves.
//
// Ownership. Commands live in the block's arena, borrowed from the encoder, as do values (through
// the borrowed `ValueAllocator`). The block destroys its commands; it must be destroyed before its
// value allocator and arena. After `MergeFrom` the moved commands still live in the arena they
// were made in, which must outlive this block.
//
// Errors are statuses; erasing a command of another block is a programming error (fatal). Not
// thread-safe: one thread records, optimises and evaluates a block.
#ifndef QUILLMERE_DEVICE_INFERENCE_IR_BLOCK_H_
#define QUILLMERE_DEVICE_INFERENCE_IR_BLOCK_H_

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "base/arena.h"
#include "quillmere/device/inference/deferred_buffer.h"
#include "quillmere/device/inference/ir/command.h"
#include "quillmere/device/inference/ir/value.h"
#include "strings/ostringstream.h"

namespace quillmere {
namespace device {
namespace inference {

class ValueAllocator;

class Block {
 public:
  // An empty block with clean ordinals; `arena` and `allocator` are borrowed and must outlive it.
  Block(UnsafeArena* arena, ValueAllocator* allocator, int32_t index);
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  // Destroys the commands from the front, then releases the deferred buffers.
  ~Block();

  UnsafeArena* arena() const { return arena_; }
  ValueAllocator* value_allocator() const { return value_allocator_; }
  int32_t index() const { return index_; }
  const CommandList& commands() const { return commands_; }
  bool ordinals_dirty() const { return ordinals_dirty_; }
  const std::vector<std::shared_ptr<DeferredBuffer>>& deferred_buffers() const {
    return deferred_buffers_;
  }

  // Appends a new command of type `T`, constructed in the arena as
  // `T(block, ordinal, input_count, output_count, args...)`. Always OK.
  template <typename T, typename... Args>
  absl::StatusOr<T*> AppendCommand(int32_t input_count, int32_t output_count, Args&&... args);

  // 0 when `a` is `b`; else -1 when `a` comes first and 1 otherwise (renumbering when dirty).
  int CompareCommandOrder(Command* a, Command* b);
  // When dirty: ordinals 0..n-1 in list order; clean afterwards.
  void RenumberCommands();
  // Gives consecutive ordinals from `first_ordinal` to `first` through `last` (a null `first` is
  // the block's first command, a null `last` the end), and on through the rest of the block when
  // the command after `last` would otherwise not be above them.
  void RenumberCommandsInRange(int32_t first_ordinal, Command* first, Command* last);

  // Relinks `command` (of this or another block) before `position` of this block (null: at the
  // end), leaving ordinals and the dirty flag alone. InvalidArgument "Attempting to insert a
  // command before itself" or "position is not within the block".
  absl::Status MoveCommandBeforeAndDirty(Command* position, Command* command);
  // The same, then marks the ordinals dirty.
  absl::Status MoveCommandBefore(Command* position, Command* command);
  // Moves `command` directly after `anchor` (a null anchor or the last command: to the end). OK
  // and nothing changes when it is there already.
  absl::Status MoveCommandAfter(Command* anchor, Command* command);
  // `new_command` takes `old_command`'s place and ordinal; `old_command` is erased.
  absl::Status ReplaceCommand(Command* old_command, Command* new_command);
  // Unlinks and destroys `command`, which must belong to this block (fatal otherwise).
  absl::Status EraseCommand(Command* command);
  // Erases `command` unless it is a store or any of its outputs is used.
  absl::Status EraseCommandIfUnused(Command* command);

  // Moves every command that consumes `value`, directly or through other commands, to just after
  // `anchor`, each before its own consumers. Ordinals stay stale (see `MoveUsageTreeAfter`).
  absl::Status MoveUsageTreeAfterAndDirty(Command* anchor, Value* value);
  // The same, then renumbers locally from `anchor`.
  absl::Status MoveUsageTreeAfter(Command* anchor, Value* value);

  // Whether `b` is `a` or reaches `a` by following the first input of defining identity
  // commands. With `single_use`, `a` must also have exactly one use.
  static bool AreValuesConnected(Value* a, Value* b);
  static bool AreValuesConnected(Value* a, Value* b, bool single_use);
  static bool AreValuesTriviallyConnected(Value* a, Value* b);

  // Whether `command` reads `value` directly or through the inputs of the commands that define
  // its inputs.
  bool HasDependency(Value* value, Command* command);

  // Makes every input that reads `old_value` read `new_value` instead.
  absl::Status ReplaceValueUsage(Value* old_value, Value* new_value);

  // Moves `other`'s commands to the end of this block and its deferred buffers to the end of this
  // block's list; `other` ends empty. The ordinals become dirty.
  absl::Status MergeFrom(Block* other);

  // Adds deferred buffers whose storage evaluation allocates and binds.
  absl::Status AttachDeferredBuffers(std::vector<std::shared_ptr<DeferredBuffer>> buffers);

  // Checks that ordinals follow list order and that every input is defined by an earlier
  // command. FailedPrecondition "Command is out of order; last_ordinal=..." or "Command input is
  // used before it is defined; input: ...". Renumbers first when dirty.
  absl::Status Validate();

  // Adds the deferred buffers to the context's resource set, binds storage to each, then
  // evaluates every command in order. The first failure ends the evaluation; a command's failure
  // carries "\n" and the command's long text. Nothing done is undone.
  absl::Status Evaluate(EvaluationContext* context) const;

  // "block<index>:\n" and each command's long text.
  std::string DebugString() const;
  // "block<index>:" and per command "\n  " + its short text, or "." when side-effect free.
  std::string DebugStringShort() const;
  // {"commands": [\n<command>,\n<command>]}
  void SerializeDebugJson(NUVIOx_strings::OStringStream* stream) const;

 private:
  void DestroyCommand(Command* command);

  UnsafeArena* arena_;
  ValueAllocator* value_allocator_;
  int32_t index_;
  int32_t next_ordinal_ = 0;
  bool ordinals_dirty_ = false;
  CommandList commands_;
  std::vector<std::shared_ptr<DeferredBuffer>> deferred_buffers_;
};

template <typename T, typename... Args>
absl::StatusOr<T*> Block::AppendCommand(int32_t input_count, int32_t output_count,
                                        Args&&... args) {
  const int32_t ordinal = next_ordinal_++;
  void* memory = arena_->AllocAligned(sizeof(T), alignof(T));
  T* command = new (memory) T(this, ordinal, input_count, output_count, std::forward<Args>(args)...);
  static_cast<Command*>(command)->allocation_size_ = sizeof(T);
  commands_.push_back(command);
  return command;
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_IR_BLOCK_H_
