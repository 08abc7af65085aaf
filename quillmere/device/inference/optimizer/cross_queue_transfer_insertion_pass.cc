/*
 * Walks the block tracking the current queue, which starts as the first placed command's queue.
 * Before each placed, side-effecting command on a different queue, it inserts a signal on the
 * current queue and a wait on the new one. The two share a fresh event, and then the new queue
 * becomes current.
 */
#include "quillmere/device/inference/optimizer/cross_queue_transfer_insertion_pass.h"

#include <string>

#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "absl/time/time.h"
#include "quillmere/device/base/ref_ptr.h"
#include "quillmere/device/inference/event.h"
#include "quillmere/device/inference/ir/signal_events_command.h"
#include "quillmere/device/inference/ir/wait_events_command.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {

absl::Status CrossQueueTransferInsertionPass::Run(Block* block) {
  DeviceQueue* current = nullptr;
  int sync_points = 0;
  for (Command* command : block->commands()) {
    DeviceQueue* queue = command->device_queue();
    if (current == nullptr) {
      current = queue;
      continue;
    }
    // Unplaced commands, commands on the current queue and commands without side effects add no
    // sync point and leave the current queue unchanged.
    if (queue == nullptr || queue == current || !command->HasSideEffects()) continue;
    VLOG(2) << "Inserting cross-queue sync point " << current->name() << " => " << queue->name();
    // Events are named e0, e1 and so on, in the order the sync points are inserted in this run.
    ref_ptr<Event> event = make_ref<Event>(absl::StrCat("e", sync_points));
    ASSIGN_OR_RETURN(SignalEventsCommand * signal, SignalEventsCommand::Append(block, {event}));
    signal->set_device_queue(current);
    ASSIGN_OR_RETURN(WaitEventsCommand * wait,
                     WaitEventsCommand::Append(block, {event}, absl::InfiniteDuration()));
    wait->set_device_queue(queue);
    // Both moves insert before `command`, so the order becomes signal, then wait, then the
    // command.
    RETURN_IF_ERROR(block->MoveCommandBefore(command, signal));
    RETURN_IF_ERROR(block->MoveCommandBefore(command, wait));
    ++sync_points;
    current = queue;
  }
  return absl::OkStatus();
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
