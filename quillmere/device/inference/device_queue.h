// `DeviceQueue`: the validated operation set through which all device work runs.
//
// Every evaluated command becomes calls on the queue it was placed on; a submission ends with
// `NotifyFence`. The base class fixes the operations and, above all, their validation: which
// queue capability an operation needs, which memory type, access and usage each buffer must have,
// which byte ranges are legal and when two ranges may not overlap. Implementations call the
// matching `Validate...` member first and act only when it returns OK, so a refused operation
// changes nothing.
//
//   RETURN_IF_ERROR(queue->WriteBuffer(host_bytes, 0, buffer, 0, 64));
//   RETURN_IF_ERROR(queue->NotifyFence(&fence));
//
// Offsets are relative to each buffer's own range; lengths are explicit byte counts (the raw host
// side of reads and writes is the caller's to get right). Validation errors, in the order checked:
// FailedPrecondition "Operation requires caps <required> but queue only supports <caps>";
// PermissionDenied for a memory type, access or usage the buffer lacks; OutOfRange for a range
// that leaves the buffer; InvalidArgument for overlaps and misaligned fills.
//
// Queues hold no lock and no thread; the caller serialises use of one queue. Drivers own their
// queues.
#ifndef QUILLMERE_DEVICE_INFERENCE_DEVICE_QUEUE_H_
#define QUILLMERE_DEVICE_INFERENCE_DEVICE_QUEUE_H_

#include <cstdint>
#include <string>

#include "absl/status/status.h"
#include "absl/time/time.h"
#include "absl/types/span.h"
#include "quillmere/device/inference/buffer.h"
#include "quillmere/device/inference/event.h"
#include "quillmere/device/inference/fence.h"
#include "quillmere/device/inference/scalar_value.h"
#include "quillmere/device/inference/tensor_attr.h"

namespace quillmere {
namespace device {
namespace inference {

class DeviceDriver;
class DeviceExecutable;

// What a queue can do (a bit set).
enum class DeviceQueueCaps : uint32_t {
  kTransfer = 1,  // fills, reads, writes, copies, discards
  kDispatch = 2,  // running executables
};

constexpr DeviceQueueCaps operator|(DeviceQueueCaps a, DeviceQueueCaps b) {
  return static_cast<DeviceQueueCaps>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr DeviceQueueCaps operator&(DeviceQueueCaps a, DeviceQueueCaps b) {
  return static_cast<DeviceQueueCaps>(static_cast<uint32_t>(a) & static_cast<uint32_t>(b));
}

// "kTransfer", "kDispatch", "kTransfer|kDispatch"; unnamed bits in hexadecimal with "h".
std::string DeviceQueueCapsString(DeviceQueueCaps caps);

// A buffer handed to a dispatch and the tensor it holds. A null buffer is an absent binding.
struct BufferBinding {
  Buffer* buffer = nullptr;
  TensorAttr attr;
};

class DeviceQueue {
 public:
  // One run of one variant of an executable.
  struct DispatchRequest {
    DeviceExecutable* executable = nullptr;
    int32_t variant_index = 0;
    // Skips the dispatch when its first byte is 0; absent when the buffer is null.
    BufferBinding predication;
    // In the executable's input and output order.
    absl::Span<const BufferBinding> input_buffers;
    absl::Span<const BufferBinding> output_buffers;
  };

  DeviceQueue(const DeviceQueue&) = delete;
  DeviceQueue& operator=(const DeviceQueue&) = delete;
  virtual ~DeviceQueue() = default;

  // Not owned; outlives the queue.
  DeviceDriver* driver() const { return driver_; }
  const std::string& name() const { return name_; }
  DeviceQueueCaps caps() const { return caps_; }

  // Whether this queue can use `buffer` for `usage`.
  virtual bool CanUseBuffer(Buffer* buffer, BufferUsage usage) const = 0;
  virtual bool CanWaitEvent(Event* event) const = 0;
  // Waits until all work queued so far is done; `reason` is informational.
  virtual absl::Status Synchronize(const char* reason) = 0;
  // Notifies `fence` once all earlier work is done.
  virtual absl::Status NotifyFence(Fence* fence) = 0;
  // Signals `event` once all earlier work is done.
  virtual absl::Status SignalEvent(Event* event) = 0;
  // Makes later work wait for `event`, at most until `deadline`.
  virtual absl::Status WaitEvent(Event* event, absl::Time deadline) = 0;
  virtual absl::Status FillBuffer(Buffer* target, uint64_t target_offset, uint64_t length,
                                  const ScalarValue& value) = 0;
  // Declares the buffer's contents no longer needed.
  virtual absl::Status DiscardBuffer(Buffer* buffer) = 0;
  // Buffer bytes to host memory at target + target_offset.
  virtual absl::Status ReadBuffer(Buffer* source, uint64_t source_offset, void* target,
                                  uint64_t target_offset, uint64_t length) = 0;
  // Host memory at source + source_offset to buffer bytes.
  virtual absl::Status WriteBuffer(const void* source, uint64_t source_offset, Buffer* target,
                                   uint64_t target_offset, uint64_t length) = 0;
  virtual absl::Status CopyBuffer(Buffer* source, uint64_t source_offset, Buffer* target,
                                  uint64_t target_offset, uint64_t length) = 0;
  virtual absl::Status Dispatch(const DispatchRequest& request) = 0;

 protected:
  DeviceQueue(DeviceDriver* driver, std::string name, DeviceQueueCaps caps);

  // The validation of each operation (see the file comment for the errors).
  absl::Status ValidateSynchronize();
  // FailedPrecondition "Attempting to notify a fence already issued for notification".
  absl::Status ValidateNotifyFence(Fence* fence);
  absl::Status ValidateSignalEvent(Event* event);
  // InvalidArgument when `CanWaitEvent` refuses; FailedPrecondition when the event is not live.
  absl::Status ValidateWaitEvent(Event* event, absl::Time deadline);
  // Also refuses a value size other than 1, 2 or 4 and an offset or length not a multiple of it.
  absl::Status ValidateFillBuffer(Buffer* target, uint64_t target_offset, uint64_t length,
                                  const ScalarValue& value);
  absl::Status ValidateDiscardBuffer(Buffer* buffer);
  absl::Status ValidateReadBuffer(Buffer* source, uint64_t source_offset, void* target,
                                  uint64_t target_offset, uint64_t length);
  absl::Status ValidateWriteBuffer(const void* source, uint64_t source_offset, Buffer* target,
                                   uint64_t target_offset, uint64_t length);
  // Also needs one of the buffers device-visible, and refuses overlapping ranges.
  absl::Status ValidateCopyBuffer(Buffer* source, uint64_t source_offset, Buffer* target,
                                  uint64_t target_offset, uint64_t length);
  // The executable must come from this queue's driver; every bound buffer must be device-visible,
  // readable (inputs, predication) or writable (outputs) and allocated for dispatch; no output may
  // overlap an input.
  absl::Status ValidateDispatch(const DispatchRequest& request);

  // The building blocks.
  absl::Status ValidateCaps(DeviceQueueCaps required) const;
  absl::Status ValidateCompatibleMemoryType(Buffer* buffer, MemoryType required) const;
  absl::Status ValidateAccess(Buffer* buffer, MemoryAccess requested) const;
  absl::Status ValidateUsage(Buffer* buffer, BufferUsage requested) const;
  absl::Status ValidateRange(Buffer* buffer, uint64_t offset, uint64_t length) const;

 private:
  // Memory type, access and usage of one dispatch binding; a memory-type failure names the
  // binding (`role` is "input buffer: " and the like).
  absl::Status ValidateDispatchBinding(const BufferBinding& binding, MemoryAccess access,
                                       const char* role) const;

  DeviceDriver* const driver_;
  const std::string name_;
  const DeviceQueueCaps caps_;
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_DEVICE_QUEUE_H_
