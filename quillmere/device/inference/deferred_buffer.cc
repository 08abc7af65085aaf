/*
 * Implements a buffer whose storage is chosen after it is made. Its binding state is held in two
 * fields: `allocated_buffer_`, which points at `this` while unbound, and `parent_buffer_`, which
 * keeps the bound allocation alive. `GrowByteLength` raises the minimum size only while unbound.
 * `BindAllocation` checks a candidate against the allocator and that minimum before recording it,
 * and `ResetAllocation` restores the unbound state. Every data and mapping operation resolves the
 * allocation first and then forwards its arguments to the bound buffer, so each one fails while
 * unbound.
 */
#include "quillmere/device/inference/deferred_buffer.h"

#include <utility>

#include "quillmere/device/inference/allocator.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {

// The last argument is handed to `Buffer`; `GrowByteLength` and `BindAllocation` then treat
// `byte_length_` as the minimum size the eventual allocation range must cover.
DeferredBuffer::DeferredBuffer(Allocator* allocator, MemoryType memory_type,
                               MemoryAccess allowed_access, BufferUsage usage,
                               uint64_t min_allocation_size)
    : Buffer(allocator, memory_type, allowed_access, usage, 0, 0, min_allocation_size) {}

absl::Status DeferredBuffer::GrowByteLength(uint64_t size) {
  // Refused while bound, because the bound range was only checked against the minimum in force at
  // bind time.
  if (is_bound()) {
    return util::FailedPreconditionErrorBuilder()
           << "Attempting to set min allocation size while bound to an allocation";
  }
  // A byte length of `kWholeBuffer` is replaced by any size, and an equal size succeeds. Example:
  // with minimum 256, `GrowByteLength(512)` sets 512; a later `GrowByteLength(128)` fails with
  // InvalidArgument and leaves 512.
  if (byte_length_ == kWholeBuffer || byte_length_ <= size) {
    byte_length_ = size;
    return absl::OkStatus();
  }
  return util::InvalidArgumentErrorBuilder() << "Attempting to shrink a buffer to " << size
                                             << " when it has a minimum size of " << byte_length_;
}

absl::Status DeferredBuffer::BindAllocation(std::shared_ptr<Buffer> allocation, uint64_t offset,
                                            uint64_t length) {
  // Compatibility with this buffer's usage is decided by the allocator given at construction, and
  // it is checked before the range is resolved.
  if (!allocator_->CanUseBuffer(allocation.get(), usage_)) {
    return util::InvalidArgumentErrorBuilder()
           << "Allocation is not compatible with the allocator specified for the deferred buffer";
  }
  uint64_t resolved_offset = 0;
  uint64_t resolved_length = 0;
  // Turns `offset` and `length` into a concrete range within the allocation's byte length; any
  // error from `CalculateLocalRange` is returned unchanged.
  RETURN_IF_ERROR(CalculateLocalRange(allocation->byte_length(), offset, length, &resolved_offset,
                                      &resolved_length));
  // Only a range that is too short fails; a longer range binds. Example: with minimum 1024,
  // binding offset 3584 with length 512 gives OutOfRange naming the range 3584-4095 (512b).
  if (resolved_length < byte_length_) {
    return util::OutOfRangeErrorBuilder()
           << "Allocation range is too small; min_allocation_size=" << byte_length_
           << " but the range of " << resolved_offset << "-"
           << resolved_offset + resolved_length - 1 << " (" << resolved_length
           << "b) is too small";
  }
  // The raw pointer is taken before the move, because `allocation` is null afterwards. Making
  // `allocated_buffer_` differ from `this` is what turns `is_bound()` true.
  allocated_buffer_ = allocation.get();
  parent_buffer_ = std::move(allocation);
  // The resolved length is not stored, so the byte length keeps reporting the minimum size.
  byte_offset_ = resolved_offset;
  return absl::OkStatus();
}

void DeferredBuffer::ResetAllocation() {
  // Pointing back at `this` marks the buffer unbound; resetting `parent_buffer_` gives up this
  // buffer's share of the allocation.
  allocated_buffer_ = this;
  parent_buffer_.reset();
  byte_offset_ = 0;
}

absl::StatusOr<Buffer*> DeferredBuffer::ResolveAllocation() const {
  if (!is_bound()) {
    return util::FailedPreconditionErrorBuilder()
           << "Attempting to use a transient buffer prior to allocation: " << DebugString();
  }
  // While bound this is the same object that `allocated_buffer_` points at.
  return parent_buffer_.get();
}

absl::Status DeferredBuffer::FillImpl(uint64_t offset, uint64_t length,
                                      const ScalarValue& value) {
  // Every Impl here resolves first, so a call before binding or after `ResetAllocation` returns
  // FailedPrecondition without touching memory. Each call resolves anew and reaches whichever
  // allocation is bound at that moment.
  ASSIGN_OR_RETURN(Buffer * allocation, ResolveAllocation());
  return allocation->FillImpl(offset, length, value);
}
absl::Status DeferredBuffer::ReadDataImpl(uint64_t offset, void* target, uint64_t length) {
  ASSIGN_OR_RETURN(Buffer * allocation, ResolveAllocation());
  return allocation->ReadDataImpl(offset, target, length);
}
absl::Status DeferredBuffer::WriteDataImpl(uint64_t offset, const void* source, uint64_t length) {
  ASSIGN_OR_RETURN(Buffer * allocation, ResolveAllocation());
  return allocation->WriteDataImpl(offset, source, length);
}
absl::Status DeferredBuffer::CopyDataImpl(uint64_t target_offset, Buffer* source,
                                          uint64_t source_offset, uint64_t length) {
  ASSIGN_OR_RETURN(Buffer * allocation, ResolveAllocation());
  // Only this buffer is resolved; `source` is passed on as given.
  return allocation->CopyDataImpl(target_offset, source, source_offset, length);
}
absl::Status DeferredBuffer::MapMemoryImpl(MappingMode mode, MemoryAccess access,
                                           uint64_t offset, uint64_t length, void** data) {
  ASSIGN_OR_RETURN(Buffer * allocation, ResolveAllocation());
  return allocation->MapMemoryImpl(mode, access, offset, length, data);
}
absl::Status DeferredBuffer::UnmapMemoryImpl(uint64_t offset, uint64_t length, void* data) {
  ASSIGN_OR_RETURN(Buffer * allocation, ResolveAllocation());
  return allocation->UnmapMemoryImpl(offset, length, data);
}
absl::Status DeferredBuffer::InvalidateMappedMemoryImpl(uint64_t offset, uint64_t length) {
  ASSIGN_OR_RETURN(Buffer * allocation, ResolveAllocation());
  return allocation->InvalidateMappedMemoryImpl(offset, length);
}
absl::Status DeferredBuffer::FlushMappedMemoryImpl(uint64_t offset, uint64_t length) {
  ASSIGN_OR_RETURN(Buffer * allocation, ResolveAllocation());
  return allocation->FlushMappedMemoryImpl(offset, length);
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
