// `DeferredBuffer`: a buffer whose storage is bound after it is made.
//
// The command IR hands out deferred buffers for values whose memory the transient allocation
// pass places later. While unbound, a deferred buffer is its own allocation of size 0 and its byte
// length is the minimum size it needs (which can only grow); any operation that reaches its bytes
// fails with FailedPrecondition. `BindAllocation` points it at a range of an allocated buffer,
// `ResetAllocation` unbinds it again (a `ResourceSet` does so when its fence completes).
//
// Not thread-safe: binding is ordered by the command buffer that owns the evaluation.
#ifndef QUILLMERE_DEVICE_INFERENCE_DEFERRED_BUFFER_H_
#define QUILLMERE_DEVICE_INFERENCE_DEFERRED_BUFFER_H_

#include <cstdint>
#include <memory>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "quillmere/device/inference/buffer.h"

namespace quillmere {
namespace device {
namespace inference {

class DeferredBuffer : public Buffer {
 public:
  // `allocator` decides which allocations the buffer may be bound to; not owned.
  DeferredBuffer(Allocator* allocator, MemoryType memory_type, MemoryAccess allowed_access,
                 BufferUsage usage, uint64_t min_allocation_size);

  bool is_bound() const { return allocated_buffer_ != this; }

  // Raises the minimum size to `size`. FailedPrecondition while bound; InvalidArgument for a
  // size below the current minimum.
  absl::Status GrowByteLength(uint64_t size);

  // Binds to [offset, offset + length) of `allocation` (`kWholeBuffer` allowed), which should be
  // an allocated buffer. InvalidArgument when this buffer's allocator cannot use it; range
  // failures; OutOfRange when the range is shorter than the minimum size.
  absl::Status BindAllocation(std::shared_ptr<Buffer> allocation, uint64_t offset,
                              uint64_t length);

  // Unbinds; the byte length (the minimum size) stays.
  void ResetAllocation();

  // The bound allocation, or FailedPrecondition before binding.
  absl::StatusOr<Buffer*> ResolveAllocation() const;

 protected:
  absl::Status FillImpl(uint64_t offset, uint64_t length, const ScalarValue& value) override;
  absl::Status ReadDataImpl(uint64_t offset, void* target, uint64_t length) override;
  absl::Status WriteDataImpl(uint64_t offset, const void* source, uint64_t length) override;
  absl::Status CopyDataImpl(uint64_t target_offset, Buffer* source, uint64_t source_offset,
                            uint64_t length) override;
  absl::Status MapMemoryImpl(MappingMode mode, MemoryAccess access, uint64_t offset,
                             uint64_t length, void** data) override;
  absl::Status UnmapMemoryImpl(uint64_t offset, uint64_t length, void* data) override;
  absl::Status InvalidateMappedMemoryImpl(uint64_t offset, uint64_t length) override;
  absl::Status FlushMappedMemoryImpl(uint64_t offset, uint64_t length) override;
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_DEFERRED_BUFFER_H_
