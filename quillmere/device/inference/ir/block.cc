/*
 * Keeps one block's commands in an ordered list and runs them. Commands carry cached ordinals that
 * comparisons and validation read; moves either set the dirty flag, so RenumberCommands recomputes
 * every ordinal lazily, or renumber a range directly, while the AndDirty helpers do neither and
 * leave that to their caller. Value rewrites, moving a value's users after an anchor and merging
 * blocks must keep each input defined earlier in the list, which Validate checks. Evaluate binds
 * fresh allocations to the deferred buffers, then evaluates the commands in list order.
 */
#include "quillmere/device/inference/ir/block.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "quillmere/device/inference/allocator.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {

Block::Block(UnsafeArena* arena, ValueAllocator* allocator, int32_t index)
    : arena_(arena), value_allocator_(allocator), index_(index) {}

Block::~Block() {
  while (!commands_.empty()) {
    Command* command = commands_.front();
    commands_.erase(command);
    DestroyCommand(command);
  }
  deferred_buffers_.clear();
}

void Block::DestroyCommand(Command* command) {
  // The arena and size recorded on the command are used rather than this block's arena, since
  // commands can move in from other blocks.
  UnsafeArena* arena = command->allocation_arena_;
  base::DeleteInArena(arena, command, command->allocation_size_);
}

int Block::CompareCommandOrder(Command* a, Command* b) {
  if (a == b) return 0;
  // Moves may leave ordinals stale, so they are brought in line with list order before comparing.
  RenumberCommands();
  return a->ordinal_ < b->ordinal_ ? -1 : 1;
}

void Block::RenumberCommands() {
  if (!ordinals_dirty_) return;
  int32_t ordinal = 0;
  // Three commands get 0, 1 and 2, and the next appended command will take 3.
  for (Command* command : commands_) command->ordinal_ = ordinal++;
  next_ordinal_ = ordinal;
  ordinals_dirty_ = false;
}

void Block::RenumberCommandsInRange(int32_t first_ordinal, Command* first, Command* last) {
  if (first == nullptr && last != nullptr) first = commands_.front();
  // An empty range, or one command passed as both ends, leaves every ordinal as it is.
  if (first == last) return;
  int32_t ordinal = first_ordinal;
  Command* command = first;
  bool reached_last = false;
  for (; command != nullptr; command = commands_.next(command)) {
    command->ordinal_ = ordinal++;
    if (command == last) {
      reached_last = true;
      break;
    }
  }
  if (reached_last) {
    Command* successor = commands_.next(last);
    // Later commands keep their ordinals only while they still exceed the new numbering: with
    // first_ordinal 4 and three commands in range, the range gets 4 to 6; a successor numbered 9
    // stops here, but one numbered 7 or less is renumbered from 7, together with everything after
    // it.
    if (successor == nullptr || successor->ordinal_ > ordinal) return;
    for (command = successor; command != nullptr; command = commands_.next(command)) {
      command->ordinal_ = ordinal++;
    }
  }
  // The numbering ran to the end of the block: appended commands must come after it.
  if (next_ordinal_ < ordinal) next_ordinal_ = ordinal;
}

absl::Status Block::MoveCommandBeforeAndDirty(Command* position, Command* command) {
  if (position == command) {
    return util::InvalidArgumentErrorBuilder() << "Attempting to insert a command before itself";
  }
  if (position != nullptr && position->block_ != this) {
    return util::InvalidArgumentErrorBuilder() << "position is not within the block";
  }
  // The command is unlinked from whichever block holds it, so this also moves commands between
  // blocks; ordinals are left for the caller to refresh.
  command->block_->commands_.remove(command);
  command->block_ = this;
  commands_.insert(position, command);
  return absl::OkStatus();
}

absl::Status Block::MoveCommandBefore(Command* position, Command* command) {
  RETURN_IF_ERROR(MoveCommandBeforeAndDirty(position, command));
  ordinals_dirty_ = true;
  return absl::OkStatus();
}

absl::Status Block::MoveCommandAfter(Command* anchor, Command* command) {
  Command* position = anchor == nullptr ? nullptr : commands_.next(anchor);
  // Already directly after the anchor: nothing moves and the ordinals stay valid.
  if (position == command) return absl::OkStatus();
  return MoveCommandBefore(position, command);
}

absl::Status Block::ReplaceCommand(Command* old_command, Command* new_command) {
  // The new command takes the old one's ordinal and its place in the list, so the numbering stays
  // ordered without renumbering.
  new_command->ordinal_ = old_command->ordinal_;
  RETURN_IF_ERROR(MoveCommandBeforeAndDirty(old_command, new_command));
  RETURN_IF_ERROR(EraseCommand(old_command));
  return absl::OkStatus();
}

absl::Status Block::EraseCommand(Command* command) {
  CHECK(command->block_ == this) << "Command is not within the block";
  commands_.erase(command);
  DestroyCommand(command);
  return absl::OkStatus();
}

absl::Status Block::EraseCommandIfUnused(Command* command) {
  // Stores are always kept; any other command goes only when none of its outputs is read,
  // including commands with no outputs.
  if (command->type() == Command::kStore) return absl::OkStatus();
  for (Value* output : command->outputs()) {
    if (output != nullptr && output->has_uses()) return absl::OkStatus();
  }
  return EraseCommand(command);
}

absl::Status Block::MoveUsageTreeAfterAndDirty(Command* anchor, Value* value) {
  for (Value::Use* use : value->uses()) {
    Command* user = use->user;
    if (user == anchor) return absl::OkStatus();
    RenumberCommands();
    // The first user already numbered after the anchor ends the walk without visiting the
    // remaining uses.
    if (anchor->ordinal_ < user->ordinal_) return absl::OkStatus();
    for (Value* output : user->outputs()) {
      if (output == nullptr) continue;
      // The user's own readers move first; the user is then inserted directly after the anchor,
      // ahead of them, so it still precedes whatever reads its outputs.
      RETURN_IF_ERROR(MoveUsageTreeAfterAndDirty(anchor, output));
    }
    Command* position = commands_.next(anchor);
    // A command that reads the value through several inputs is met once per input; after its
    // first move it may already sit directly after the anchor.
    if (position == user) continue;
    RETURN_IF_ERROR(MoveCommandBeforeAndDirty(position, user));
  }
  return absl::OkStatus();
}

absl::Status Block::MoveUsageTreeAfter(Command* anchor, Value* value) {
  RETURN_IF_ERROR(MoveUsageTreeAfterAndDirty(anchor, value));
  // Numbering restarts at the anchor with its own ordinal, so the moved commands follow it and
  // nothing before the anchor changes.
  RenumberCommandsInRange(anchor->ordinal_, anchor, value->definition());
  return absl::OkStatus();
}

bool Block::AreValuesConnected(Value* a, Value* b) {
  // Walks b back through identity commands' first inputs: b = identity(identity(a)) is connected
  // to a, while any other defining command ends the walk with false.
  while (b != nullptr) {
    if (b == a) return true;
    Command* definition = b->definition();
    if (definition == nullptr || definition->type() != Command::kIdentity ||
        definition->input_count() == 0) {
      return false;
    }
    b = definition->input(0);
  }
  return false;
}

bool Block::AreValuesConnected(Value* a, Value* b, bool single_use) {
  if (!AreValuesConnected(a, b)) return false;
  return !single_use || a->use_count() == 1;
}

bool Block::AreValuesTriviallyConnected(Value* a, Value* b) {
  return AreValuesConnected(a, b, /*single_use=*/true);
}

bool Block::HasDependency(Value* value, Command* command) {
  if (command == nullptr) return false;
  Command* definition = value->definition();
  if (command == definition) return false;
  RenumberCommands();
  // A command of this block ordered before the definition cannot read the value, which cuts the
  // search short.
  if (definition != nullptr && definition->block_ == this &&
      command->ordinal_ < definition->ordinal_) {
    return false;
  }
  for (const Value::Use& use : command->inputs()) {
    if (use.value == nullptr) continue;
    if (use.value == value) return true;
    if (HasDependency(value, use.value->definition())) return true;
  }
  return false;
}

absl::Status Block::ReplaceValueUsage(Value* old_value, Value* new_value) {
  if (old_value == new_value) return absl::OkStatus();
  while (old_value->has_uses()) {
    Command* user = old_value->uses().front()->user;
    // Each pass rewrites every input of the first user that reads old_value, so a user that reads
    // it several times is handled at once.
    for (int32_t i = 0; i < user->input_count(); ++i) {
      if (user->input(i) == old_value) user->set_input(i, new_value);
    }
  }
  return absl::OkStatus();
}

absl::Status Block::MergeFrom(Block* other) {
  // Commands are reparented before the splice; afterwards the other block holds none, and their
  // old ordinals mean nothing here, hence the dirty flag.
  for (Command* command : other->commands_) command->block_ = this;
  commands_.splice_end(&other->commands_);
  ordinals_dirty_ = true;
  return AttachDeferredBuffers(std::move(other->deferred_buffers_));
}

absl::Status Block::AttachDeferredBuffers(std::vector<std::shared_ptr<DeferredBuffer>> buffers) {
  // An empty list simply takes the incoming vector; otherwise the buffers are appended in their
  // order.
  if (deferred_buffers_.empty()) {
    deferred_buffers_ = std::move(buffers);
  } else {
    deferred_buffers_.reserve(deferred_buffers_.size() + buffers.size());
    for (std::shared_ptr<DeferredBuffer>& buffer : buffers) {
      deferred_buffers_.push_back(std::move(buffer));
    }
  }
  buffers.clear();
  return absl::OkStatus();
}

absl::Status Block::Validate() {
  // Ordinals are recomputed only when flagged dirty, so the check below catches numbering left out
  // of step with list order.
  RenumberCommands();
  int32_t last_ordinal = -1;
  for (Command* command : commands_) {
    if (command->ordinal_ < last_ordinal) {
      return util::FailedPreconditionErrorBuilder()
             << "Command is out of order; last_ordinal=" << last_ordinal << " but command has "
             << command->ordinal_ << ":\n"
             << command->DebugStringLong();
    }
    for (const Value::Use& use : command->inputs()) {
      // An unset input, or one whose value no command of this block defines, is never defined
      // before its use.
      const Command* definition = use.value == nullptr ? nullptr : use.value->definition();
      if (definition == nullptr || definition->block_ != this ||
          definition->ordinal_ >= command->ordinal_) {
        return util::FailedPreconditionErrorBuilder()
               << "Command input is used before it is defined; input: "
               << (use.value == nullptr ? std::string("<null>") : use.value->DebugStringShort())
               << ", command:\n"
               << command->DebugStringLong();
      }
    }
    last_ordinal = command->ordinal_;
  }
  return absl::OkStatus();
}

absl::Status Block::Evaluate(EvaluationContext* context) const {
  // Every deferred buffer is bound before the first command runs, so a failed allocation stops
  // evaluation before any command executes.
  context->resource_set->Add(absl::MakeConstSpan(deferred_buffers_));
  for (const std::shared_ptr<DeferredBuffer>& deferred : deferred_buffers_) {
    Allocator* allocator = deferred->allocated_buffer()->allocator();
    absl::StatusOr<std::shared_ptr<Buffer>> allocation =
        allocator->Allocate(deferred->memory_type(), deferred->usage(), deferred->byte_length());
    if (!allocation.ok()) return util::StatusBuilder(allocation.status());
    VLOG(2) << "Committing transient allocation for " << deferred->DebugString() << ": "
            << (*allocation)->DebugString();
    RETURN_IF_ERROR(deferred->BindAllocation(*std::move(allocation), 0, kWholeBuffer));
  }
  for (Command* command : commands_) {
    absl::Status status = command->Evaluate(context);
    if (!status.ok()) {
      // A failing command's status gains that command's long description.
      return util::StatusBuilder(std::move(status)) << "\n" << command->DebugStringLong();
    }
  }
  return absl::OkStatus();
}

std::string Block::DebugString() const {
  std::string text = "block";
  NUVIOx_strings::OStringStream stream(&text);
  stream << index_ << ":\n";
  for (Command* command : commands_) stream << command->DebugString();
  return text;
}

std::string Block::DebugStringShort() const {
  std::string text = "block";
  NUVIOx_strings::OStringStream stream(&text);
  stream << index_ << ":";
  for (Command* command : commands_) {
    // A block 0 holding two effect-free commands and then one with effects prints as "block0:.."
    // followed by that command on its own line.
    if (command->HasSideEffects()) {
      stream << "\n  " << command->DebugStringShort();
    } else {
      stream << ".";
    }
  }
  return text;
}

void Block::SerializeDebugJson(NUVIOx_strings::OStringStream* stream) const {
  *stream << "{\"commands\": [\n";
  bool first = true;
  for (Command* command : commands_) {
    if (!first) *stream << ",\n";
    first = false;
    command->SerializeDebugJson(stream);
  }
  *stream << "]}";
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
