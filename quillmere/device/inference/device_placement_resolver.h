// `DevicePlacementResolver`: turns a `DevicePlacement` into a queue of one of the drivers a
// device manager owns, and finds the driver behind an allocator.
//
//   DevicePlacementResolver resolver;
//   resolver.Register(tflite_driver);
//   ASSIGN_OR_RETURN(DeviceQueue* queue, resolver.Resolve(DevicePlacement("tflite", 0)));
//
// A placement naming a device type goes to the first registered driver of that type, or to the
// first driver registered as "nop", which matches every type. A placement without a device type
// goes to the first registered driver's first dispatch queue (`ResolveForTargets`: the first
// driver that can load one of the targets).
//
// The resolver does not own its drivers; they must outlive it. Thread-safe: every operation
// holds the resolver's mutex, including its calls into drivers, which must therefore not call
// back into the resolver.
#ifndef QUILLMERE_DEVICE_INFERENCE_DEVICE_PLACEMENT_RESOLVER_H_
#define QUILLMERE_DEVICE_INFERENCE_DEVICE_PLACEMENT_RESOLVER_H_

#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/status/statusor.h"
#include "absl/synchronization/mutex.h"
#include "absl/types/span.h"
#include "quillmere/device/inference/allocator.h"
#include "quillmere/device/inference/device_driver.h"
#include "quillmere/device/inference/device_placement.h"
#include "quillmere/device/inference/device_queue.h"
#include "quillmere/device/inference/target.h"

namespace quillmere {
namespace device {
namespace inference {

class DevicePlacementResolver {
 public:
  DevicePlacementResolver() = default;
  DevicePlacementResolver(const DevicePlacementResolver&) = delete;
  DevicePlacementResolver& operator=(const DevicePlacementResolver&) = delete;

  // Adds `driver` (borrowed) unless it is registered already, which is only logged.
  void Register(DeviceDriver* driver);

  // The queue for `placement`. FailedPrecondition "No drivers have been registered; unable to
  // resolve placement" and "Default driver <type> has no dispatch queues"; NotFound "Unable to
  // resolve placement as driver '<type>' was not found; <placement>"; the driver's own
  // placement errors unchanged.
  absl::StatusOr<DeviceQueue*> Resolve(const DevicePlacement& placement) const;

  // As `Resolve`, but a placement without a device type goes to the first driver that can load
  // one of `targets`. NotFound "Unable to resolve default placement as no driver was not found
  // that can load the available targets [<targets>]" when none can.
  absl::StatusOr<DeviceQueue*> ResolveForTargets(const DevicePlacement& placement,
                                                 absl::Span<const Target> targets) const;

  // The first driver whose allocator is `allocator`. NotFound "Unable to find a device driver
  // that provides the specified allocator".
  absl::StatusOr<DeviceDriver*> ResolveForAllocator(const Allocator* allocator) const;

 private:
  absl::StatusOr<DeviceQueue*> ResolveNamedLocked(const DevicePlacement& placement) const
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  mutable absl::Mutex mutex_;
  std::vector<DeviceDriver*> drivers_ ABSL_GUARDED_BY(mutex_);
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_DEVICE_PLACEMENT_RESOLVER_H_
