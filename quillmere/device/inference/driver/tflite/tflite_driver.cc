/*
 * Registers a factory for the "tflite" driver and implements that driver. Each factory call builds
 * a fresh `TfliteDriver` from the captured resolver and thread count; the driver owns a host-local
 * allocator and a single queue that serves both dispatch and transfer. The queue takes every
 * buffer operation from the host-local queue and overrides only dispatch: it validates the
 * request, checks the predication, then runs the `TfliteExecutable` with the queue's profiler.
 */
#include "quillmere/device/inference/driver/tflite/tflite_driver.h"

#include <utility>

#include "quillmere/device/inference/device_driver_registry.h"
#include "quillmere/device/inference/driver/tflite/tflite_executable.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {

absl::Status RegisterTfliteDriver(std::shared_ptr<::tflite::OpResolver> resolver,
                                  int num_threads) {
  // The resolver is moved into the capture, so it stays alive as long as the factory does, past
  // this function's return.
  DeviceDriverRegistry::Factory factory =
      [resolver = std::move(resolver),
       num_threads]() -> absl::StatusOr<std::unique_ptr<DeviceDriver>> {
    return std::make_unique<driver::tflite::TfliteDriver>(resolver, num_threads);
  };
  // Registry errors, such as a duplicate name, are returned unchanged.
  RETURN_IF_ERROR(DeviceDriverRegistry::Get()->Register("tflite", std::move(factory)));
  return absl::OkStatus();
}

namespace driver {
namespace tflite {

TfliteDriver::TfliteQueue::TfliteQueue(DeviceDriver* driver, std::string name,
                                       DeviceQueueCaps caps)
    : HostLocalDeviceQueue(driver, std::move(name), caps) {}

absl::Status TfliteDriver::TfliteQueue::Dispatch(const DispatchRequest& request) {
  RETURN_IF_ERROR(ValidateDispatch(request));
  // A false result skips the run but still returns OK; a predication read error is returned before
  // anything runs.
  ASSIGN_OR_RETURN(const bool run, CheckPredicationResult(request.predication));
  if (!run) return absl::OkStatus();
  // `ValidateDispatch` guarantees the executable was loaded by this queue's driver.
  auto* executable = static_cast<TfliteExecutable*>(request.executable);
  RETURN_IF_ERROR(executable->Run(request, &profiler_));
  return absl::OkStatus();
}

// `queue_` is initialized last and gets `this`, so the queue's driver pointer refers to the driver
// being built.
TfliteDriver::TfliteDriver(std::shared_ptr<::tflite::OpResolver> resolver, int num_threads)
    : DeviceDriver("tflite"),
      op_resolver_(std::move(resolver)),
      num_threads_(num_threads),
      allocator_(std::make_unique<HostLocalAllocator>()),
      queue_(std::make_unique<TfliteQueue>(this, "tfl0",
                                           DeviceQueueCaps::kTransfer | DeviceQueueCaps::kDispatch)) {}

TfliteDriver::~TfliteDriver() = default;

Allocator* TfliteDriver::allocator() const { return allocator_.get(); }

std::vector<DeviceQueue*> TfliteDriver::dispatch_queues() const { return {queue_.get()}; }

DeviceQueue* TfliteDriver::transfer_queue() const { return queue_.get(); }

absl::StatusOr<std::unique_ptr<DeviceExecutable>> TfliteDriver::LoadExecutable(
    std::unique_ptr<FlatBufferFile<ExecutableDef>> file,
    absl::Span<const DevicePlacement> /*placements*/) {
  // Creation errors propagate; on success the concrete executable is returned as its base type.
  ASSIGN_OR_RETURN(std::unique_ptr<TfliteExecutable> executable,
                   TfliteExecutable::Create(this, std::move(file), *op_resolver_, num_threads_));
  return std::unique_ptr<DeviceExecutable>(std::move(executable));
}

}  // namespace tflite
}  // namespace driver
}  // namespace inference
}  // namespace device
}  // namespace quillmere
