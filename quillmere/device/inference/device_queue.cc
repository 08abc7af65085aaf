/*
 * Holds the validation that every `DeviceQueue` implementation runs before acting. Each
 * per-operation `Validate...` traces its call at VLOG(3), then chains building-block checks with
 * RETURN_IF_ERROR in a fixed order: capability, memory type, access, usage, range, then any
 * operation-specific rule. The first failure is the one reported. The building blocks read only
 * the queue's fixed driver, name and caps and the buffers' own properties, and change nothing.
 * Dispatch validation adds a check that the executable belongs to this queue's driver, plus a
 * pairwise input/output overlap test.
 */
#include "quillmere/device/inference/device_queue.h"

#include <utility>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "quillmere/device/base/bitfield.h"
#include "quillmere/device/inference/device_executable.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

// Names for `FormatBitfieldValue`, matching the enum values 1 and 2.
constexpr BitfieldValue kDeviceQueueCapsNames[] = {{1, "kTransfer"}, {2, "kDispatch"}};

// True only when every required bit is present; an empty `required` always passes. For example,
// caps kTransfer (1) against kTransfer|kDispatch (3) gives 1 & 3 = 1, not 3, so false.
bool AllCaps(DeviceQueueCaps value, DeviceQueueCaps required) {
  return (value & required) == required;
}

}  // namespace

std::string DeviceQueueCapsString(DeviceQueueCaps caps) {
  return FormatBitfieldValue(static_cast<uint32_t>(caps), kDeviceQueueCapsNames);
}

DeviceQueue::DeviceQueue(DeviceDriver* driver, std::string name, DeviceQueueCaps caps)
    : driver_(driver), name_(std::move(name)), caps_(caps) {}

// Dispatching on a transfer-only queue reports required "kDispatch" against supported "kTransfer".
absl::Status DeviceQueue::ValidateCaps(DeviceQueueCaps required) const {
  if (AllCaps(caps_, required)) return absl::OkStatus();
  return util::FailedPreconditionErrorBuilder()
         << "Operation requires caps " << DeviceQueueCapsString(required)
         << " but queue only supports " << DeviceQueueCapsString(caps_);
}

// Extra memory-type bits on the buffer are fine; only the required ones must all be set.
absl::Status DeviceQueue::ValidateCompatibleMemoryType(Buffer* buffer, MemoryType required) const {
  if (AllBitsSet(buffer->memory_type(), required)) return absl::OkStatus();
  return util::PermissionDeniedErrorBuilder()
         << "Buffer memory type is not compatible with the requested operation; buffer has "
         << MemoryTypeString(buffer->memory_type()) << ", operation requires "
         << MemoryTypeString(required);
}

absl::Status DeviceQueue::ValidateAccess(Buffer* buffer, MemoryAccess requested) const {
  if (AllBitsSet(buffer->allowed_access(), requested)) return absl::OkStatus();
  return util::PermissionDeniedErrorBuilder()
         << "The buffer does not support the requested access type; buffer allows "
         << MemoryAccessString(buffer->allowed_access()) << ", operation requires "
         << MemoryAccessString(requested);
}

// Two stages. The queue-level `CanUseBuffer` runs first, then the usage flags the buffer was
// allocated with. When both would fail, the queue's refusal is the one reported.
absl::Status DeviceQueue::ValidateUsage(Buffer* buffer, BufferUsage requested) const {
  if (!CanUseBuffer(buffer, requested)) {
    return util::PermissionDeniedErrorBuilder()
           << "Requested usage of " << buffer->DebugString()
           << " is not supported for the buffer on this queue; buffer allows "
           << BufferUsageString(buffer->usage()) << ", queue requires "
           << BufferUsageString(requested);
  }
  if (AllBitsSet(buffer->usage(), requested)) return absl::OkStatus();
  return util::PermissionDeniedErrorBuilder()
         << "Requested usage was not specified when the buffer was allocated; buffer allows "
         << BufferUsageString(buffer->usage()) << ", operation requires "
         << BufferUsageString(requested);
}

// An offset equal to `byte_length` is allowed, and a zero length skips the second check. For
// example, byte_length 64, offset 64, length 0 is OK. Offset 60, length 8 fails because 8 > 64 -
// 60, and the message gives end(inc)=67.
absl::Status DeviceQueue::ValidateRange(Buffer* buffer, uint64_t offset, uint64_t length) const {
  const uint64_t byte_length = buffer->byte_length();
  if (offset > byte_length) {
    return util::OutOfRangeErrorBuilder()
           << "Attempted to access an address off the end of the valid buffer range (offset="
           << offset << ", length=" << length << ", buffer byte_length=" << byte_length << ")";
  }
  // Compared as the bytes left after the offset, so that a huge length cannot wrap around.
  if (length != 0 && length > byte_length - offset) {
    return util::OutOfRangeErrorBuilder()
           << "Attempted to access an address outside of the valid buffer range (offset="
           << offset << ", length=" << length << ", end(inc)=" << offset + length - 1
           << ", buffer byte_length=" << byte_length << ")";
  }
  return absl::OkStatus();
}

// Nothing can be refused here; the call only leaves a trace.
absl::Status DeviceQueue::ValidateSynchronize() {
  VLOG(3) << "DeviceQueue::Synchronize()";
  return absl::OkStatus();
}

// A fence that is already bound cannot be handed to a second notification.
absl::Status DeviceQueue::ValidateNotifyFence(Fence* fence) {
  VLOG(3) << "DeviceQueue::NotifyFence('" << fence->DebugString() << "')";
  if (fence->is_bound()) {
    return util::FailedPreconditionErrorBuilder()
           << "Attempting to notify a fence already issued for notification";
  }
  return absl::OkStatus();
}

absl::Status DeviceQueue::ValidateSignalEvent(Event* event) {
  VLOG(3) << "DeviceQueue::SignalEvent('" << event->DebugString() << "')";
  return absl::OkStatus();
}

// `CanWaitEvent` is asked before liveness, so a foreign event gives InvalidArgument even when it
// is also not live. The deadline is not checked.
absl::Status DeviceQueue::ValidateWaitEvent(Event* event, absl::Time /*deadline*/) {
  VLOG(3) << "DeviceQueue::WaitEvent('" << event->DebugString() << "')";
  if (!CanWaitEvent(event)) {
    return util::InvalidArgumentErrorBuilder()
           << "Attempting to wait on an event that the queue cannot wait on";
  }
  if (!event->is_live()) {
    return util::FailedPreconditionErrorBuilder()
           << "Attempting to wait on an event that has not been queued for signaling";
  }
  return absl::OkStatus();
}

// The buffer checks run before the value-size check, so a bad range is reported ahead of a bad
// fill value.
absl::Status DeviceQueue::ValidateFillBuffer(Buffer* target, uint64_t target_offset,
                                             uint64_t length, const ScalarValue& value) {
  VLOG(3) << "DeviceQueue::FillBuffer(" << target->DebugString() << ", " << target_offset << ", "
          << length << ", ??, " << value.DebugString() << ")";
  RETURN_IF_ERROR(ValidateCaps(DeviceQueueCaps::kTransfer));
  RETURN_IF_ERROR(ValidateCompatibleMemoryType(target, MemoryType::kDeviceVisible));
  RETURN_IF_ERROR(ValidateAccess(target, MemoryAccess::kWrite));
  RETURN_IF_ERROR(ValidateUsage(target, BufferUsage::kTransfer));
  RETURN_IF_ERROR(ValidateRange(target, target_offset, length));
  const uint64_t value_length = value.GetSpan().size();
  if (value_length != 1 && value_length != 2 && value_length != 4) {
    return util::InvalidArgumentErrorBuilder()
           << "Fill value length is not one of the supported values (value_length="
           << value_length << ")";
  }
  // `value_length` is 1, 2 or 4 here, so the modulo cannot divide by zero. With a 4-byte value,
  // offset 6 and length 8 fail (6 % 4 = 2), while offset 8 and length 12 pass.
  if (target_offset % value_length != 0 || length % value_length != 0) {
    return util::InvalidArgumentErrorBuilder()
           << "Fill offset and/or length do not match the natural alignment of the fill value "
              "(target_offset="
           << target_offset << ", length=" << length << ", value_length=" << value_length << ")";
  }
  return absl::OkStatus();
}

// Only caps, memory type and usage are checked, with no usage bits requested. There is no access
// or range check, because no offset or length is involved.
absl::Status DeviceQueue::ValidateDiscardBuffer(Buffer* buffer) {
  VLOG(3) << "DeviceQueue::DiscardBuffer(" << buffer->DebugString() << ")";
  RETURN_IF_ERROR(ValidateCaps(DeviceQueueCaps::kTransfer));
  RETURN_IF_ERROR(ValidateCompatibleMemoryType(buffer, MemoryType::kDeviceVisible));
  RETURN_IF_ERROR(ValidateUsage(buffer, static_cast<BufferUsage>(0)));
  return absl::OkStatus();
}

// Only the device side is validated; the host pointer and `target_offset` pass through unchecked.
absl::Status DeviceQueue::ValidateReadBuffer(Buffer* source, uint64_t source_offset, void* target,
                                             uint64_t target_offset, uint64_t length) {
  VLOG(3) << "DeviceQueue::ReadBuffer(" << source->DebugString() << ", " << source_offset << ", "
          << target << ", " << target_offset << ", " << length << ")";
  RETURN_IF_ERROR(ValidateCaps(DeviceQueueCaps::kTransfer));
  RETURN_IF_ERROR(ValidateCompatibleMemoryType(source, MemoryType::kDeviceVisible));
  RETURN_IF_ERROR(ValidateAccess(source, MemoryAccess::kRead));
  RETURN_IF_ERROR(ValidateUsage(source, BufferUsage::kTransfer));
  RETURN_IF_ERROR(ValidateRange(source, source_offset, length));
  return absl::OkStatus();
}

// Mirrors the read check, with the buffer as the written side. The host source and its offset are
// not checked.
absl::Status DeviceQueue::ValidateWriteBuffer(const void* source, uint64_t source_offset,
                                              Buffer* target, uint64_t target_offset,
                                              uint64_t length) {
  VLOG(3) << "DeviceQueue::WriteBuffer(" << source << ", " << source_offset << ", "
          << target->DebugString() << ", " << target_offset << ", " << length << ")";
  RETURN_IF_ERROR(ValidateCaps(DeviceQueueCaps::kTransfer));
  RETURN_IF_ERROR(ValidateCompatibleMemoryType(target, MemoryType::kDeviceVisible));
  RETURN_IF_ERROR(ValidateAccess(target, MemoryAccess::kWrite));
  RETURN_IF_ERROR(ValidateUsage(target, BufferUsage::kTransfer));
  RETURN_IF_ERROR(ValidateRange(target, target_offset, length));
  return absl::OkStatus();
}

absl::Status DeviceQueue::ValidateCopyBuffer(Buffer* source, uint64_t source_offset,
                                             Buffer* target, uint64_t target_offset,
                                             uint64_t length) {
  VLOG(3) << "DeviceQueue::CopyBuffer(" << source->DebugString() << ", " << source_offset << ", "
          << target->DebugString() << ", " << target_offset << ", " << length << ")";
  RETURN_IF_ERROR(ValidateCaps(DeviceQueueCaps::kTransfer));
  // Unlike fill, read and write, a copy needs only one side device-visible. A host-to-device or
  // device-to-host copy therefore passes this check.
  if (!AnyBitSet(source->memory_type(), MemoryType::kDeviceVisible) &&
      !AnyBitSet(target->memory_type(), MemoryType::kDeviceVisible)) {
    return util::PermissionDeniedErrorBuilder()
           << "At least one buffer must be device-visible for a copy; source_buffer="
           << MemoryTypeString(source->memory_type())
           << ", target_buffer=" << MemoryTypeString(target->memory_type());
  }
  RETURN_IF_ERROR(ValidateAccess(source, MemoryAccess::kRead));
  RETURN_IF_ERROR(ValidateAccess(target, MemoryAccess::kWrite));
  RETURN_IF_ERROR(ValidateUsage(source, BufferUsage::kTransfer));
  RETURN_IF_ERROR(ValidateUsage(target, BufferUsage::kTransfer));
  RETURN_IF_ERROR(ValidateRange(source, source_offset, length));
  RETURN_IF_ERROR(ValidateRange(target, target_offset, length));
  // Runs after both range checks, so `TestOverlap` only ever sees ranges that lie inside their
  // buffers. Any non-zero result counts as overlap.
  if (Buffer::TestOverlap(source, source_offset, length, target, target_offset, length) != 0) {
    return util::InvalidArgumentErrorBuilder()
           << "Source and target ranges overlap within the same buffer";
  }
  return absl::OkStatus();
}

// A null buffer aborts the process through CHECK instead of returning a status. `ValidateDispatch`
// only reaches here with predication when its buffer is set, but inputs and outputs must never be
// null.
absl::Status DeviceQueue::ValidateDispatchBinding(const BufferBinding& binding,
                                                  MemoryAccess access, const char* role) const {
  CHECK(binding.buffer != nullptr) << role << "dispatch binding without a buffer";
  absl::Status status = ValidateCompatibleMemoryType(binding.buffer, MemoryType::kDeviceVisible);
  if (!status.ok()) {
    // Keeps the original error code and appends the role, the tensor attribute and the buffer, so
    // the caller can tell which binding failed. Access and usage errors are returned without this
    // context.
    return util::StatusBuilder(std::move(status))
           << role << binding.attr.DebugStringShort() << " " << binding.buffer->DebugStringShort();
  }
  RETURN_IF_ERROR(ValidateAccess(binding.buffer, access));
  RETURN_IF_ERROR(ValidateUsage(binding.buffer, BufferUsage::kDispatch));
  return absl::OkStatus();
}

// The checks run in order: caps, then the executable's driver against this queue's driver, then
// predication, inputs and outputs, then overlap. `request.executable` is dereferenced
// unconditionally, so it must be set.
absl::Status DeviceQueue::ValidateDispatch(const DispatchRequest& request) {
  VLOG(3) << "DeviceQueue::Dispatch(?)";
  RETURN_IF_ERROR(ValidateCaps(DeviceQueueCaps::kDispatch));
  if (request.executable->driver() != driver_) {
    return util::InvalidArgumentErrorBuilder()
           << "Using a device executable on a driver different than the one it was registered "
              "on";
  }
  if (request.predication.buffer != nullptr) {
    RETURN_IF_ERROR(
        ValidateDispatchBinding(request.predication, MemoryAccess::kRead, "predication buffer: "));
  }
  for (const BufferBinding& input : request.input_buffers) {
    RETURN_IF_ERROR(ValidateDispatchBinding(input, MemoryAccess::kRead, "input buffer: "));
  }
  for (const BufferBinding& output : request.output_buffers) {
    RETURN_IF_ERROR(ValidateDispatchBinding(output, MemoryAccess::kWrite, "output buffer: "));
  }
  // Every output is tested against every input over whole buffers. Any overlap, even a partial
  // one, refuses the dispatch, and the cost grows as outputs × inputs.
  for (const BufferBinding& output : request.output_buffers) {
    for (const BufferBinding& input : request.input_buffers) {
      if (Buffer::TestOverlap(output.buffer, 0, kWholeBuffer, input.buffer, 0, kWholeBuffer) != 0) {
        return util::InvalidArgumentErrorBuilder()
               << "Input and output buffer ranges overlap; I/O buffers must not overlap";
      }
    }
  }
  return absl::OkStatus();
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
