// `HostBuffer`: a buffer over plain heap memory, owned (freed with the buffer) or wrapped (the
// caller keeps it alive longer than the buffer).
//
// The allocators make host buffers (allocator.h); code outside them sees `Buffer`. Operations
// work directly on the bytes; mapping hands out the data pointer and unmapping does nothing.
#ifndef QUILLMERE_DEVICE_INFERENCE_HOST_BUFFER_H_
#define QUILLMERE_DEVICE_INFERENCE_HOST_BUFFER_H_

#include <cstdint>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "quillmere/device/inference/buffer.h"

namespace quillmere {
namespace device {
namespace inference {

class HostBuffer : public Buffer {
 public:
  // A buffer of `size` bytes at `data`; with `owns_data` the memory came from `malloc`/`calloc`
  // and is freed with the buffer.
  HostBuffer(Allocator* allocator, MemoryType memory_type, MemoryAccess allowed_access,
             BufferUsage usage, uint64_t size, void* data, bool owns_data);
  ~HostBuffer() override;

  // The start of the allocation.
  virtual absl::StatusOr<uint8_t*> GetDataPtr();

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

 private:
  uint8_t* data_;
  bool owns_data_;
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_HOST_BUFFER_H_
