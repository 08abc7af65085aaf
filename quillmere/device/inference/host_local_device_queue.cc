/*
 * Carries out each queue operation synchronously on the calling thread. Every method first runs
 * the base class validation and returns its error unchanged, then acts directly on the buffer,
 * fence or event. Data operations go through the Buffer methods Fill, ReadData, WriteData and
 * CopyData, so range handling beyond validation belongs to the buffer. Fences and events are
 * signaled at once and waits block the caller, while synchronisation and discard do validation
 * only.
 */
#include "quillmere/device/inference/host_local_device_queue.h"

#include <cstdint>
#include <utility>

#include "quillmere/device/base/wait_handle.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {

HostLocalDeviceQueue::HostLocalDeviceQueue(DeviceDriver* driver, std::string name,
                                           DeviceQueueCaps caps)
    : DeviceQueue(driver, std::move(name), caps) {}

bool HostLocalDeviceQueue::CanUseBuffer(Buffer* buffer, BufferUsage usage) const {
  // Example: a buffer without kDeviceVisible is still accepted for a kTransfer usage, but refused
  // for a usage that lacks kTransfer.
  return AnyBitSet(buffer->memory_type(), MemoryType::kDeviceVisible) ||
         AnyBitSet(usage, BufferUsage::kTransfer);
}

bool HostLocalDeviceQueue::CanWaitEvent(Event* /*event*/) const { return true; }

absl::Status HostLocalDeviceQueue::Synchronize(const char* /*reason*/) {
  // No work can be pending here, since every earlier call completed before it returned.
  RETURN_IF_ERROR(ValidateSynchronize());
  return absl::OkStatus();
}

absl::Status HostLocalDeviceQueue::NotifyFence(Fence* fence) {
  RETURN_IF_ERROR(ValidateNotifyFence(fence));
  // The fence is notified at once, because all work queued before it has already run.
  RETURN_IF_ERROR(fence->Notify());
  return absl::OkStatus();
}

absl::Status HostLocalDeviceQueue::SignalEvent(Event* event) {
  RETURN_IF_ERROR(ValidateSignalEvent(event));
  // Signaling happens on the caller's thread before this call returns, so waiters may wake before
  // the caller continues.
  RETURN_IF_ERROR(event->Signal());
  return absl::OkStatus();
}

absl::Status HostLocalDeviceQueue::WaitEvent(Event* event, absl::Time deadline) {
  RETURN_IF_ERROR(ValidateWaitEvent(event, deadline));
  // WaitAll over this single handle blocks the current thread until the event is signaled or the
  // deadline passes. Its status is returned unchanged.
  WaitHandle signaled = event->OnSignal();
  RETURN_IF_ERROR(WaitHandle::WaitAll({&signaled}, deadline));
  return absl::OkStatus();
}

absl::Status HostLocalDeviceQueue::FillBuffer(Buffer* target, uint64_t target_offset,
                                              uint64_t length, const ScalarValue& value) {
  RETURN_IF_ERROR(ValidateFillBuffer(target, target_offset, length, value));
  // Offset, length and value go to the buffer unchanged; the scalar width rules are the buffer's
  // own.
  RETURN_IF_ERROR(target->Fill(target_offset, length, value));
  return absl::OkStatus();
}

absl::Status HostLocalDeviceQueue::DiscardBuffer(Buffer* buffer) {
  RETURN_IF_ERROR(ValidateDiscardBuffer(buffer));
  return absl::OkStatus();
}

absl::Status HostLocalDeviceQueue::ReadBuffer(Buffer* source, uint64_t source_offset,
                                              void* target, uint64_t target_offset,
                                              uint64_t length) {
  RETURN_IF_ERROR(ValidateReadBuffer(source, source_offset, target, target_offset, length));
  // The caller's pointer is advanced by target_offset bytes, so ReadData writes at target +
  // target_offset. For example, target_offset 16 and length 4 fill bytes 16 to 19 of target.
  RETURN_IF_ERROR(
      source->ReadData(source_offset, static_cast<uint8_t*>(target) + target_offset, length));
  return absl::OkStatus();
}

absl::Status HostLocalDeviceQueue::WriteBuffer(const void* source, uint64_t source_offset,
                                               Buffer* target, uint64_t target_offset,
                                               uint64_t length) {
  RETURN_IF_ERROR(ValidateWriteBuffer(source, source_offset, target, target_offset, length));
  // Mirrors ReadBuffer: the source pointer is advanced by source_offset bytes before the write.
  RETURN_IF_ERROR(target->WriteData(
      target_offset, static_cast<const uint8_t*>(source) + source_offset, length));
  return absl::OkStatus();
}

absl::Status HostLocalDeviceQueue::CopyBuffer(Buffer* source, uint64_t source_offset,
                                              Buffer* target, uint64_t target_offset,
                                              uint64_t length) {
  RETURN_IF_ERROR(ValidateCopyBuffer(source, source_offset, target, target_offset, length));
  // The target buffer performs the copy and reads the source itself, so source and target may
  // reach the same memory.
  RETURN_IF_ERROR(target->CopyData(target_offset, source, source_offset, length));
  return absl::OkStatus();
}

absl::StatusOr<bool> HostLocalDeviceQueue::CheckPredicationResult(
    const BufferBinding& predication) {
  // Without a predication buffer the result is true, meaning the dispatch runs.
  if (predication.buffer == nullptr) return true;
  uint8_t first = 0;
  // Only byte 0 of the bound buffer is read. A value of 0 gives false and skips the dispatch; any
  // other value, such as 2, gives true.
  RETURN_IF_ERROR(predication.buffer->ReadData(0, &first, 1));
  return first != 0;
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
