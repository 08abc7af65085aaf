/*
 * Builds and runs `WaitEventsCommand`. `Append` adds a command with no inputs or outputs to the
 * block and stores the events and the timeout. `Evaluate` then makes the given queue wait on each
 * stored event in turn.
 */
#include "quillmere/device/inference/ir/wait_events_command.h"

#include <utility>

#include "absl/status/status.h"
#include "absl/time/clock.h"
#include "quillmere/device/inference/ir/block.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {

absl::StatusOr<WaitEventsCommand*> WaitEventsCommand::Append(Block* block,
                                                             std::vector<ref_ptr<Event>> events,
                                                             absl::Duration timeout) {
  ASSIGN_OR_RETURN(WaitEventsCommand * command, block->AppendCommand<WaitEventsCommand>(0, 0));
  command->set_events(std::move(events));
  command->timeout_ = timeout;
  return command;
}

absl::Status WaitEventsCommand::Evaluate(DeviceQueue* queue) {
  for (const ref_ptr<Event>& event : events()) {
    // The deadline is taken fresh for each event. `absl::Now()` plus an infinite duration is the
    // infinite future, so the default timeout never expires.
    RETURN_IF_ERROR(queue->WaitEvent(event.get(), absl::Now() + timeout_));
  }
  return absl::OkStatus();
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
