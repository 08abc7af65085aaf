/*
 * Event commands carry a list of events that a queue signals or waits on. EventsCommand holds the
 * list and adds the events after the base command's own entries, both in the used resources and in
 * the debug text and JSON. SignalEventsCommand appends itself with no inputs or outputs and, when
 * evaluated, asks its queue to signal each event.
 */
#include "quillmere/device/inference/ir/signal_events_command.h"

#include <sstream>
#include <utility>

#include "absl/status/status.h"
#include "quillmere/device/inference/ir/block.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {

absl::Status EventsCommand::AddUsedResources(ResourceSet* resource_set) const {
  RETURN_IF_ERROR(Command::AddUsedResources(resource_set));
  for (const ref_ptr<Event>& event : events_) {
    // Each event is added as a waitable object, after whatever the base command reports.
    resource_set->Add(ref_ptr<WaitableObject>(event));
  }
  return absl::OkStatus();
}

void EventsCommand::AppendDebugStringInputs(NUVIOx_strings::OStringStream* stream) const {
  Command::AppendDebugStringInputs(stream);
  for (const ref_ptr<Event>& event : events_) *stream << ", " << event->DebugString();
}

void EventsCommand::AppendDebugStringDetails(NUVIOx_strings::OStringStream* stream) const {
  Command::AppendDebugStringDetails(stream);
  for (const ref_ptr<Event>& event : events_) {
    *stream << "  event: " << event->DebugString() << "\n";
  }
}

void EventsCommand::SerializeDebugJsonFields(NUVIOx_strings::OStringStream* stream) const {
  Command::SerializeDebugJsonFields(stream);
  *stream << "\"events\": [";
  for (size_t i = 0; i < events_.size(); ++i) {
    if (i > 0) *stream << ", ";
    // Events are joined with ", " inside the "events" array, and the field ends with ", " like the
    // base class's fields.
    events_[i]->SerializeDebugJson(stream);
  }
  *stream << "], ";
}

absl::StatusOr<SignalEventsCommand*> SignalEventsCommand::Append(
    Block* block, std::vector<ref_ptr<Event>> events) {
  // Zero inputs and zero outputs; the events are attached once the command is in the block.
  ASSIGN_OR_RETURN(SignalEventsCommand * command, block->AppendCommand<SignalEventsCommand>(0, 0));
  command->set_events(std::move(events));
  return command;
}

absl::Status SignalEventsCommand::Evaluate(DeviceQueue* queue) {
  for (const ref_ptr<Event>& event : events()) RETURN_IF_ERROR(queue->SignalEvent(event.get()));
  return absl::OkStatus();
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
