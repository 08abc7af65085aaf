// `HostLocalDeviceQueue`: a device queue over host memory that does each operation at once.
//
// It validates (device_queue.h) and then performs the operation on the caller's thread, so every
// operation has finished, and every fence or event it notifies is signaled, when the call returns;
// `Synchronize` has nothing to wait for. `Dispatch` is left to the driver's subclass, which uses
// `CheckPredicationResult` to skip predicated-off dispatches.
//
// No state beyond the base class: the caller serialises use of one queue.
#ifndef QUILLMERE_DEVICE_INFERENCE_HOST_LOCAL_DEVICE_QUEUE_H_
#define QUILLMERE_DEVICE_INFERENCE_HOST_LOCAL_DEVICE_QUEUE_H_

#include <cstdint>
#include <string>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/time/time.h"
#include "quillmere/device/inference/device_queue.h"

namespace quillmere {
namespace device {
namespace inference {

class HostLocalDeviceQueue : public DeviceQueue {
 public:
  HostLocalDeviceQueue(DeviceDriver* driver, std::string name, DeviceQueueCaps caps);

  // True for device-visible memory, or when the usage includes kTransfer.
  bool CanUseBuffer(Buffer* buffer, BufferUsage usage) const override;
  // Always true.
  bool CanWaitEvent(Event* event) const override;
  absl::Status Synchronize(const char* reason) override;
  absl::Status NotifyFence(Fence* fence) override;
  absl::Status SignalEvent(Event* event) override;
  // Waits on the event until `deadline`; DeadlineExceeded when it is not signaled by then.
  absl::Status WaitEvent(Event* event, absl::Time deadline) override;
  absl::Status FillBuffer(Buffer* target, uint64_t target_offset, uint64_t length,
                          const ScalarValue& value) override;
  // Validates only; host memory needs nothing done.
  absl::Status DiscardBuffer(Buffer* buffer) override;
  absl::Status ReadBuffer(Buffer* source, uint64_t source_offset, void* target,
                          uint64_t target_offset, uint64_t length) override;
  absl::Status WriteBuffer(const void* source, uint64_t source_offset, Buffer* target,
                           uint64_t target_offset, uint64_t length) override;
  absl::Status CopyBuffer(Buffer* source, uint64_t source_offset, Buffer* target,
                          uint64_t target_offset, uint64_t length) override;

 protected:
  // Whether a dispatch runs: true without a predication buffer, otherwise whether the buffer's
  // first byte is non-zero. A failure to read that byte is returned.
  static absl::StatusOr<bool> CheckPredicationResult(const BufferBinding& predication);
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_HOST_LOCAL_DEVICE_QUEUE_H_
