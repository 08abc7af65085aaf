/*
 * Decides which buffers and allocation requests a host-local queue accepts, and performs its
 * allocations. Allocation is gated only by the memory type's device-visible bit. Allocate then
 * widens type and usage before handing off to host memory allocation. All checks depend only on
 * their arguments.
 */
#include "quillmere/device/inference/host_local_allocator.h"

#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {

bool HostLocalAllocator::CanUseBufferLike(Allocator* /*source_allocator*/, MemoryType memory_type,
                                          BufferUsage buffer_usage,
                                          BufferUsage requested_usage) const {
  // Example: a device-visible buffer requested for kMapping passes only if its type also has
  // kHostVisible. A buffer requested for kDispatch passes only if it was itself allocated with
  // kDispatch.
  if (!AnyBitSet(memory_type, MemoryType::kDeviceVisible)) return false;
  if (AnyBitSet(requested_usage, BufferUsage::kMapping) &&
      !AnyBitSet(memory_type, MemoryType::kHostVisible)) {
    return false;
  }
  return !(AnyBitSet(requested_usage, BufferUsage::kDispatch) &&
           !AnyBitSet(buffer_usage, BufferUsage::kDispatch));
}

bool HostLocalAllocator::CanAllocate(MemoryType memory_type, BufferUsage /*usage*/,
                                     uint64_t /*size*/) const {
  // Usage and size never cause a refusal here, so a zero size passes this check.
  return AnyBitSet(memory_type, MemoryType::kDeviceVisible);
}

absl::Status HostLocalAllocator::MakeCompatible(MemoryType* memory_type,
                                                BufferUsage* usage) const {
  *memory_type |= MemoryType::kHostVisible;
  *usage |= BufferUsage::kTransfer | BufferUsage::kMapping;
  return absl::OkStatus();
}

absl::StatusOr<std::shared_ptr<Buffer>> HostLocalAllocator::Allocate(MemoryType memory_type,
                                                                     BufferUsage usage,
                                                                     uint64_t size) {
  // The check runs on the caller's own type, and widening never adds kDeviceVisible, so a request
  // lacking it fails with AllocationNotSupported.
  if (!CanAllocate(memory_type, usage, size)) {
    return AllocationNotSupported(memory_type, usage, size);
  }
  RETURN_IF_ERROR(MakeCompatible(&memory_type, &usage));
  return AllocateHostMemory(memory_type, usage, size);
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
