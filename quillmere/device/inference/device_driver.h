// `DeviceDriver`: the engine's back-end for one kind of device.
//
// A driver is named by its device type ("tflite"), owns one allocator and a fixed set of queues
// (at least one dispatch queue; one queue object may also be the transfer queue), turns
// placements into its queues and loads executables. Drivers are made by the factories of the
// `DeviceDriverRegistry` (device_driver_registry.h), not directly.
//
//   ASSIGN_OR_RETURN(DeviceQueue* queue, driver->ResolvePlacement(placement));
//   ASSIGN_OR_RETURN(auto executable, driver->LoadExecutable(std::move(file), placements));
//
// `ResolvePlacement` and `CanLoadExecutableWithTarget` take no lock and read only the driver's
// fixed queues and device type.
#ifndef QUILLMERE_DEVICE_INFERENCE_DEVICE_DRIVER_H_
#define QUILLMERE_DEVICE_INFERENCE_DEVICE_DRIVER_H_

#include <memory>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/types/span.h"
#include "quillmere/device/base/flatbuffer_file.h"
#include "quillmere/device/inference/allocator.h"
#include "quillmere/device/inference/device_executable.h"
#include "quillmere/device/inference/device_placement.h"
#include "quillmere/device/inference/device_queue.h"
#include "quillmere/device/inference/pipeline_generated.h"
#include "quillmere/device/inference/target.h"

namespace quillmere {
namespace device {
namespace inference {

class DeviceDriver {
 public:
  DeviceDriver(const DeviceDriver&) = delete;
  DeviceDriver& operator=(const DeviceDriver&) = delete;
  virtual ~DeviceDriver() = default;

  // The registry name of this kind of driver; fixed.
  const std::string& device_type() const { return device_type_; }

  // The driver's allocator; owned by the driver.
  virtual Allocator* allocator() const = 0;
  // The dispatch queues in index order (never empty); owned by the driver.
  virtual std::vector<DeviceQueue*> dispatch_queues() const = 0;
  // The queue set aside for transfers, or null.
  virtual DeviceQueue* transfer_queue() const = 0;

  // The queue `placement` names: `kTransferQueue` the transfer queue (the first dispatch queue
  // when there is none), `kAnyQueue` the first dispatch queue, n >= 0 dispatch queue n. A
  // placement with an empty device type suits every driver. INVALID_ARGUMENT "Driver '<type>'
  // unable to resolve placement meant for another driver: <placement>" and "Placement queue out
  // of bounds, only <n> queues are available; placement: <placement>".
  virtual absl::StatusOr<DeviceQueue*> ResolvePlacement(const DevicePlacement& placement);

  // Whether the target's device type is this driver's.
  virtual bool CanLoadExecutableWithTarget(const Target& target) const;

  // Loads one executable file (a table of a verified pipeline file) for `placements`, taking
  // the file over. Implementations refuse what `ValidateExecutableDef` rejects.
  virtual absl::StatusOr<std::unique_ptr<DeviceExecutable>> LoadExecutable(
      std::unique_ptr<FlatBufferFile<ExecutableDef>> file,
      absl::Span<const DevicePlacement> placements) = 0;

 protected:
  explicit DeviceDriver(std::string device_type);

 private:
  const std::string device_type_;
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_DEVICE_DRIVER_H_
