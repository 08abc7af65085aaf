// `HostLocalAllocator`: the allocator of host-local device queues.
//
// Its memory is ordinary zero-filled heap memory that it labels device-visible (and widens to
// host-visible, transfer and mapping), so that a host-local queue accepts it. It uses any
// device-visible buffer, except that mapping needs host-visible memory and dispatch needs a
// buffer allocated for dispatch. The driver that owns it must outlive the buffers it made.
// Stateless; any thread may call it.
#ifndef QUILLMERE_DEVICE_INFERENCE_HOST_LOCAL_ALLOCATOR_H_
#define QUILLMERE_DEVICE_INFERENCE_HOST_LOCAL_ALLOCATOR_H_

#include <cstdint>
#include <memory>

#include "quillmere/device/inference/allocator.h"

namespace quillmere {
namespace device {
namespace inference {

class HostLocalAllocator : public Allocator {
 public:
  bool CanUseBufferLike(Allocator* source_allocator, MemoryType memory_type,
                        BufferUsage buffer_usage, BufferUsage requested_usage) const override;
  // True for any device-visible type.
  bool CanAllocate(MemoryType memory_type, BufferUsage usage, uint64_t size) const override;
  // Adds kHostVisible to the type and kTransfer and kMapping to the usage.
  absl::Status MakeCompatible(MemoryType* memory_type, BufferUsage* usage) const override;
  absl::StatusOr<std::shared_ptr<Buffer>> Allocate(MemoryType memory_type, BufferUsage usage,
                                                   uint64_t size) override;
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_HOST_LOCAL_ALLOCATOR_H_
