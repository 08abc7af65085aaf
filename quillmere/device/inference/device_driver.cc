/*
 * Gives every driver its fixed device type and the shared mapping from placements to queues.
 * `ResolvePlacement` checks the device type first, then picks the transfer queue, the first
 * dispatch queue, or an indexed one, using the driver's own queue accessors.
 */
#include "quillmere/device/inference/device_driver.h"

#include <utility>

#include "util/task/status_builder.h"

namespace quillmere {
namespace device {
namespace inference {

DeviceDriver::DeviceDriver(std::string device_type) : device_type_(std::move(device_type)) {}

absl::StatusOr<DeviceQueue*> DeviceDriver::ResolvePlacement(const DevicePlacement& placement) {
  // The type is checked before the queue, so a foreign placement reports the type mismatch even
  // when its index is also bad.
  if (!placement.device_type.empty() && placement.device_type != device_type_) {
    return util::InvalidArgumentErrorBuilder()
           << "Driver '" << device_type_
           << "' unable to resolve placement meant for another driver: "
           << placement.DebugString();
  }
  const std::vector<DeviceQueue*> queues = dispatch_queues();
  if (placement.queue == DevicePlacement::kTransferQueue) {
    DeviceQueue* transfer = transfer_queue();
    if (transfer != nullptr) return transfer;
    // With no transfer queue, a transfer placement falls back to dispatch queue 0.
    return queues.front();
  }
  if (placement.queue == DevicePlacement::kAnyQueue) return queues.front();
  // The negative test comes before the cast to size_t, so an index such as -5 is rejected instead
  // of wrapping to a huge value.
  if (placement.queue < 0 || static_cast<size_t>(placement.queue) >= queues.size()) {
    return util::InvalidArgumentErrorBuilder()
           << "Placement queue out of bounds, only " << queues.size()
           << " queues are available; placement: " << placement.DebugString();
  }
  return queues[placement.queue];
}

bool DeviceDriver::CanLoadExecutableWithTarget(const Target& target) const {
  return target.device_type() == device_type_;
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
