/*
 * Erases, walking the block backwards, every command that is not a store, signal or wait and has
 * no output with a use. Going from last to first lets a producer be found dead right after its
 * only consumers were erased, so a whole dead chain goes in one run.
 */
#include "quillmere/device/inference/optimizer/dead_command_elimination_pass.h"

#include "absl/log/log.h"
#include "quillmere/device/inference/ir/command.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

bool IsAlwaysKept(const Command& command) {
  return command.type() == Command::kStore || command.type() == Command::kSignalEvents ||
         command.type() == Command::kWaitEvents;
}

bool HasUsedOutput(const Command& command) {
  for (const Value* value : command.outputs()) {
    if (value != nullptr && value->has_uses()) return true;
  }
  return false;
}

}  // namespace

absl::Status DeadCommandEliminationPass::Run(Block* block) {
  Command* command = block->commands().back();
  while (command != nullptr) {
    // Taken before the erase, which unlinks `command` from the list.
    Command* previous = block->commands().previous(command);
    if (!IsAlwaysKept(*command) && !HasUsedOutput(*command)) {
      VLOG(2) << "Removing unused command: " << command->DebugStringShort();
      RETURN_IF_ERROR(block->EraseCommand(command));
    }
    command = previous;
  }
  return absl::OkStatus();
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
