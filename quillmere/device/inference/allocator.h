// `Allocator`: makes the storage behind buffers and answers which buffers a device can use.
//
// Each device driver exposes one allocator; placement and the optimiser ask it whether it can
// make memory of a type and usage (`CanAllocate`) and whether a buffer made elsewhere can be used
// where its memory is expected (`CanUseBuffer`). `Allocator::host_local()` is the process-wide
// heap allocator: plain host memory, used for heap tensors, host constants and the `Buffer`
// helpers. Memory comes zero-filled.
//
//   ASSIGN_OR_RETURN(std::shared_ptr<Buffer> b,
//                    Allocator::host_local()->Allocate(MemoryType::kHostLocal,
//                                                      BufferUsage::kTransfer, 64));
//
// Allocators hold no state and no lock; any thread may call them. A buffer keeps a raw pointer to
// its allocator, which must outlive it (the heap allocator is never destroyed).
#ifndef QUILLMERE_DEVICE_INFERENCE_ALLOCATOR_H_
#define QUILLMERE_DEVICE_INFERENCE_ALLOCATOR_H_

#include <cstdint>
#include <memory>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "quillmere/device/inference/buffer.h"

namespace quillmere {
namespace device {
namespace inference {

class Allocator {
 public:
  virtual ~Allocator() = default;

  // The process-wide heap allocator, created on first use and never destroyed.
  static Allocator* host_local();

  // Whether memory of `memory_type` allocated for `buffer_usage` by `source_allocator` can be used
  // here for `requested_usage`.
  virtual bool CanUseBufferLike(Allocator* source_allocator, MemoryType memory_type,
                                BufferUsage buffer_usage, BufferUsage requested_usage) const = 0;
  // `CanUseBufferLike` with the allocator of the buffer's allocation and the buffer's own flags.
  bool CanUseBuffer(Buffer* buffer, BufferUsage requested_usage) const;

  // Whether this allocator can make such memory.
  virtual bool CanAllocate(MemoryType memory_type, BufferUsage usage, uint64_t size) const = 0;

  // Widens a type and usage to what this allocator's memory actually is. The default changes
  // nothing.
  virtual absl::Status MakeCompatible(MemoryType* memory_type, BufferUsage* usage) const;

  // A zero-filled buffer of `size` bytes with access kAll. FailedPrecondition when the memory
  // cannot be made here; ResourceExhausted when the heap is out of memory.
  virtual absl::StatusOr<std::shared_ptr<Buffer>> Allocate(MemoryType memory_type,
                                                           BufferUsage usage, uint64_t size) = 0;

  // A new buffer holding a copy of `source`'s bytes (or `size` bytes at `data`), allocated with
  // `usage | kTransfer`, whose allowed access is then narrowed to `access`. Failures of the
  // allocation or the copy are returned and nothing is kept.
  virtual absl::StatusOr<std::shared_ptr<Buffer>> AllocateCopy(MemoryType memory_type,
                                                               BufferUsage usage,
                                                               MemoryAccess access,
                                                               Buffer* source);
  virtual absl::StatusOr<std::shared_ptr<Buffer>> AllocateCopy(MemoryType memory_type,
                                                               BufferUsage usage,
                                                               MemoryAccess access,
                                                               const void* data, uint64_t size);
  // Device-local, host-visible memory (0x32) with access kAll.
  absl::StatusOr<std::shared_ptr<Buffer>> AllocateCopy(BufferUsage usage, const void* data,
                                                       uint64_t size);

  // `source` itself when it is already a constant this allocator can use for `usage`; otherwise
  // a new device-local, host-visible constant buffer holding a copy of its bytes.
  virtual absl::StatusOr<std::shared_ptr<Buffer>> AllocateConstant(
      BufferUsage usage, std::shared_ptr<Buffer> source);

  // A buffer over caller memory that it never frees; the caller keeps the memory alive longer.
  // The default refuses (Unimplemented).
  virtual absl::StatusOr<std::shared_ptr<Buffer>> WrapMutable(MemoryType memory_type,
                                                              MemoryAccess access,
                                                              BufferUsage usage, void* data,
                                                              uint64_t size);
  // `WrapMutable` allowing only reads.
  absl::StatusOr<std::shared_ptr<Buffer>> Wrap(MemoryType memory_type, BufferUsage usage,
                                               const void* data, uint64_t size);

 protected:
  // The FailedPrecondition of a refused allocation.
  static absl::Status AllocationNotSupported(MemoryType memory_type, BufferUsage usage,
                                             uint64_t size);
  // An owning host buffer over `size` zero-filled bytes (16 more are reserved), or
  // ResourceExhausted.
  absl::StatusOr<std::shared_ptr<Buffer>> AllocateHostMemory(MemoryType memory_type,
                                                             BufferUsage usage, uint64_t size);
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_ALLOCATOR_H_
