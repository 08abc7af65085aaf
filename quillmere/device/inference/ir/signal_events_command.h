// `SignalEventsCommand` (and the shared base of the event commands): orders work between queues.
//
//   ASSIGN_OR_RETURN(SignalEventsCommand* s, SignalEventsCommand::Append(block, {event}));
//   s->set_device_queue(producer_queue);
//
// A signal command signals its events, in order, once the work queued before it on its queue
// is done; a wait command (wait_events_command.h) makes later work on its queue wait for them.
// Both keep their events alive until destroyed and add them to the evaluation's resources.
#ifndef QUILLMERE_DEVICE_INFERENCE_IR_SIGNAL_EVENTS_COMMAND_H_
#define QUILLMERE_DEVICE_INFERENCE_IR_SIGNAL_EVENTS_COMMAND_H_

#include <cstdint>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "quillmere/device/base/ref_ptr.h"
#include "quillmere/device/inference/event.h"
#include "quillmere/device/inference/ir/command.h"

namespace quillmere {
namespace device {
namespace inference {

// What the two event commands share: the events, their debug output and resources.
class EventsCommand : public Command {
 public:
  const std::vector<ref_ptr<Event>>& events() const { return events_; }
  void set_events(std::vector<ref_ptr<Event>> events) { events_ = std::move(events); }

  // The buffers (none), then every event.
  absl::Status AddUsedResources(ResourceSet* resource_set) const override;

 protected:
  EventsCommand(Block* block, int32_t ordinal, Type type, int32_t input_count,
                int32_t output_count)
      : Command(block, ordinal, type, input_count, output_count) {}

  void AppendDebugStringInputs(NUVIOx_strings::OStringStream* stream) const override;
  void AppendDebugStringDetails(NUVIOx_strings::OStringStream* stream) const override;
  void SerializeDebugJsonFields(NUVIOx_strings::OStringStream* stream) const override;

 private:
  std::vector<ref_ptr<Event>> events_;
};

class SignalEventsCommand : public EventsCommand {
 public:
  static constexpr Type kType = kSignalEvents;

  SignalEventsCommand(Block* block, int32_t ordinal, int32_t input_count, int32_t output_count)
      : EventsCommand(block, ordinal, kType, input_count, output_count) {}

  // Never fails.
  static absl::StatusOr<SignalEventsCommand*> Append(Block* block,
                                                     std::vector<ref_ptr<Event>> events);

 protected:
  // Signals each event in order; the first failure is returned and later events stay
  // unsignalled.
  absl::Status Evaluate(DeviceQueue* queue) override;
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_IR_SIGNAL_EVENTS_COMMAND_H_
