// `WaitEventsCommand`: makes later work on its queue wait for events signalled elsewhere.
//
//   ASSIGN_OR_RETURN(WaitEventsCommand* w,
//                    WaitEventsCommand::Append(block, {event}, absl::InfiniteDuration()));
//   w->set_device_queue(consumer_queue);
//
// Each event is waited on with its own deadline, now + timeout taken just before that wait, so
// a wait over k events can take up to k timeouts.
#ifndef QUILLMERE_DEVICE_INFERENCE_IR_WAIT_EVENTS_COMMAND_H_
#define QUILLMERE_DEVICE_INFERENCE_IR_WAIT_EVENTS_COMMAND_H_

#include <cstdint>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/time/time.h"
#include "quillmere/device/inference/ir/signal_events_command.h"

namespace quillmere {
namespace device {
namespace inference {

class WaitEventsCommand : public EventsCommand {
 public:
  static constexpr Type kType = kWaitEvents;

  WaitEventsCommand(Block* block, int32_t ordinal, int32_t input_count, int32_t output_count)
      : EventsCommand(block, ordinal, kType, input_count, output_count) {}

  // Never fails.
  static absl::StatusOr<WaitEventsCommand*> Append(Block* block,
                                                   std::vector<ref_ptr<Event>> events,
                                                   absl::Duration timeout);

  absl::Duration timeout() const { return timeout_; }

 protected:
  // Waits on each event in order; the first failure is returned and later events are not
  // waited on.
  absl::Status Evaluate(DeviceQueue* queue) override;

 private:
  absl::Duration timeout_ = absl::InfiniteDuration();
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_IR_WAIT_EVENTS_COMMAND_H_
