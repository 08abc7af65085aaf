// `TfliteDriver`: the engine's device driver for TensorFlow Lite executables, and its
// registration.
//
// The driver, device type "tflite", owns a host-local allocator and one queue, "tfl0", that is
// both its only dispatch queue and its transfer queue: placements "tflite", "tflite:0" and
// "tflite:t" all resolve to it. It loads executables as `TfliteExecutable`s with the op resolver
// and kernel thread count given at registration; the queue's dispatch runs them on the calling
// thread, over the engine's buffers, without copies.
//
//   auto resolver = std::make_shared<tflite::ops::builtin::BuiltinOpResolverWithXNNPACK>(false);
//   resolver->AddCustom("RandomUniform", quillmere::ops::Register_RANDOM_UNIFORM(), 1);
//   RETURN_IF_ERROR(quillmere::device::inference::RegisterTfliteDriver(resolver, 1));
//
// The op resolver is shared read-only by every driver the registered factory makes. A driver's
// queue is used by one thread at a time (device_queue.h); its executables lock themselves.
#ifndef QUILLMERE_DEVICE_INFERENCE_DRIVER_TFLITE_TFLITE_DRIVER_H_
#define QUILLMERE_DEVICE_INFERENCE_DRIVER_TFLITE_TFLITE_DRIVER_H_

#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/types/span.h"
#include "quillmere/device/inference/device_driver.h"
#include "quillmere/device/inference/host_local_allocator.h"
#include "quillmere/device/inference/host_local_device_queue.h"
#include "tensorflow/lite/core/api/op_resolver.h"
#include "tensorflow/lite/profiling/noop_profiler.h"

namespace quillmere {
namespace device {
namespace inference {

// Registers the "tflite" driver factory in the process-wide `DeviceDriverRegistry`; every driver
// it makes uses `resolver` and `num_threads` kernel threads per interpreter. A second
// registration fails with ALREADY_EXISTS "Driver already registered: tflite" and keeps the first.
absl::Status RegisterTfliteDriver(std::shared_ptr<::tflite::OpResolver> resolver,
                                  int num_threads);

namespace driver {
namespace tflite {

class TfliteDriver : public DeviceDriver {
 public:
  // A host-local queue whose dispatch runs a `TfliteExecutable`; every other operation is the
  // host-local queue's.
  class TfliteQueue : public HostLocalDeviceQueue {
   public:
    TfliteQueue(DeviceDriver* driver, std::string name, DeviceQueueCaps caps);

    // Validates the request, skips it when its predication byte is 0, and otherwise runs the
    // executable's variant synchronously. Validation and run errors are returned unchanged.
    absl::Status Dispatch(const DispatchRequest& request) override;

   private:
    ::tflite::profiling::NoopProfiler profiler_;
  };

  TfliteDriver(std::shared_ptr<::tflite::OpResolver> resolver, int num_threads);
  ~TfliteDriver() override;

  Allocator* allocator() const override;
  // The one queue.
  std::vector<DeviceQueue*> dispatch_queues() const override;
  // The same queue.
  DeviceQueue* transfer_queue() const override;
  // The kernel thread count given to every interpreter the driver loads.
  int num_threads() const { return num_threads_; }
  // `TfliteExecutable::Create` with the driver's resolver and thread count; the placements are
  // not used.
  absl::StatusOr<std::unique_ptr<DeviceExecutable>> LoadExecutable(
      std::unique_ptr<FlatBufferFile<ExecutableDef>> file,
      absl::Span<const DevicePlacement> placements) override;

 private:
  // Destroyed in reverse order: the queue, the allocator, then the resolver reference.
  std::shared_ptr<::tflite::OpResolver> op_resolver_;
  const int num_threads_;
  std::unique_ptr<HostLocalAllocator> allocator_;
  std::unique_ptr<TfliteQueue> queue_;
};

}  // namespace tflite
}  // namespace driver
}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_DRIVER_TFLITE_TFLITE_DRIVER_H_
