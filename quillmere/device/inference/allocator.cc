/*
 * Implements the shared behaviour of allocators and the process-wide heap allocator.
 * `HeapAllocator` accepts host-local, non-device-local requests and serves them with
 * `AllocateHostMemory`, which zero-fills a calloc block and hands it to an owning `HostBuffer`;
 * wrapping makes a non-owning one. The base class builds copies and constants on top of the
 * virtual `Allocate`, adding `kTransfer` to the usage so the new buffer can be filled. It writes
 * the bytes before narrowing the access.
 */
#include "quillmere/device/inference/allocator.h"

#include <cstdlib>
#include <utility>

#include "quillmere/device/inference/host_buffer.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

// Allocations reserve this many bytes beyond the requested size.
constexpr uint64_t kAllocationSlack = 16;

// Plain host memory: the allocator behind `Allocator::host_local()`.
class HeapAllocator : public Allocator {
 public:
  // Any host-visible buffer allocated for mapping.
  bool CanUseBufferLike(Allocator* /*source_allocator*/, MemoryType memory_type,
                        BufferUsage buffer_usage, BufferUsage /*requested_usage*/) const override {
    // The source allocator and the requested usage are ignored: any host-visible buffer made for
    // mapping is accepted, wherever it came from.
    return AnyBitSet(memory_type, MemoryType::kHostVisible) &&
           AnyBitSet(buffer_usage, BufferUsage::kMapping);
  }

  // Host-local memory that is not device memory (transient and cached bits may be present).
  bool CanAllocate(MemoryType memory_type, BufferUsage /*usage*/,
                   uint64_t /*size*/) const override {
    // For example, kHostLocal alone is accepted, while kHostLocal | kDeviceLocal is refused.
    return AllBitsSet(memory_type, MemoryType::kHostLocal) &&
           !AnyBitSet(memory_type, MemoryType::kDeviceLocal);
  }

  absl::StatusOr<std::shared_ptr<Buffer>> Allocate(MemoryType memory_type, BufferUsage usage,
                                                   uint64_t size) override {
    if (!CanAllocate(memory_type, usage, size)) {
      // A refusal comes back as FailedPrecondition naming the type, usage and size.
      return AllocationNotSupported(memory_type, usage, size);
    }
    return AllocateHostMemory(memory_type, usage, size);
  }

  absl::StatusOr<std::shared_ptr<Buffer>> WrapMutable(MemoryType memory_type,
                                                      MemoryAccess access, BufferUsage usage,
                                                      void* data, uint64_t size) override {
    // Marked as not owning `data`, so the caller keeps responsibility for the memory.
    return std::shared_ptr<Buffer>(std::make_shared<HostBuffer>(this, memory_type, access, usage,
                                                                size, data, /*owns_data=*/false));
  }
};

}  // namespace

Allocator* Allocator::host_local() {
  // Created once and never deleted, so the buffers that hold a raw pointer to it never outlive it.
  static Allocator* const allocator = new HeapAllocator();
  return allocator;
}

bool Allocator::CanUseBuffer(Buffer* buffer, BufferUsage requested_usage) const {
  // Asks about the allocator behind `allocated_buffer()`, together with the buffer's own type and
  // usage.
  return CanUseBufferLike(buffer->allocated_buffer()->allocator(), buffer->memory_type(),
                          buffer->usage(), requested_usage);
}

absl::Status Allocator::MakeCompatible(MemoryType* /*memory_type*/, BufferUsage* /*usage*/) const {
  return absl::OkStatus();
}

absl::StatusOr<std::shared_ptr<Buffer>> Allocator::AllocateCopy(MemoryType memory_type,
                                                                BufferUsage usage,
                                                                MemoryAccess access,
                                                                Buffer* source) {
  // kTransfer is added so the new buffer accepts the copy, whatever `usage` asked for.
  ASSIGN_OR_RETURN(std::shared_ptr<Buffer> buffer,
                   Allocate(memory_type, usage | BufferUsage::kTransfer, source->byte_length()));
  // kWholeBuffer copies all of `source`, matching the allocation size taken from `byte_length()`.
  RETURN_IF_ERROR(buffer->CopyData(0, source, 0, kWholeBuffer));
  // Narrowed only after the copy, so a read-only `access` cannot block the write above.
  buffer->set_allowed_access(access);
  return buffer;
}

absl::StatusOr<std::shared_ptr<Buffer>> Allocator::AllocateCopy(MemoryType memory_type,
                                                                BufferUsage usage,
                                                                MemoryAccess access,
                                                                const void* data, uint64_t size) {
  ASSIGN_OR_RETURN(std::shared_ptr<Buffer> buffer,
                   Allocate(memory_type, usage | BufferUsage::kTransfer, size));
  RETURN_IF_ERROR(buffer->WriteData(0, data, size));
  buffer->set_allowed_access(access);
  return buffer;
}

absl::StatusOr<std::shared_ptr<Buffer>> Allocator::AllocateCopy(BufferUsage usage,
                                                                const void* data, uint64_t size) {
  // Fixes the memory type and gives the copy full access.
  return AllocateCopy(MemoryType::kDeviceLocal | MemoryType::kHostVisible, usage,
                      MemoryAccess::kAll, data, size);
}

absl::StatusOr<std::shared_ptr<Buffer>> Allocator::AllocateConstant(
    BufferUsage usage, std::shared_ptr<Buffer> source) {
  // Reuse needs both conditions: the kConstant usage bit and this allocator accepting the source's
  // memory for `usage`. Reuse returns the same shared pointer, with no copy.
  if (AnyBitSet(source->usage(), BufferUsage::kConstant) &&
      CanUseBufferLike(source->allocated_buffer()->allocator(), source->memory_type(),
                       source->usage(), usage)) {
    return source;
  }
  ASSIGN_OR_RETURN(std::shared_ptr<Buffer> buffer,
                   Allocate(MemoryType::kDeviceLocal | MemoryType::kHostVisible,
                            usage | BufferUsage::kConstant | BufferUsage::kTransfer,
                            source->byte_length()));
  // The source is mapped for reading, and its whole mapped length is written at offset 0.
  ASSIGN_OR_RETURN(MappedMemory<uint8_t> mapped, source->MapMemory<uint8_t>(MemoryAccess::kRead));
  RETURN_IF_ERROR(buffer->WriteData(0, mapped.data(), mapped.byte_length()));
  return buffer;
}

absl::StatusOr<std::shared_ptr<Buffer>> Allocator::WrapMutable(MemoryType /*memory_type*/,
                                                               MemoryAccess /*access*/,
                                                               BufferUsage /*usage*/,
                                                               void* /*data*/,
                                                               uint64_t /*size*/) {
  // Allocators that cannot wrap host memory keep this default.
  return util::UnimplementedErrorBuilder() << "Allocator does not support wrapping host memory";
}

absl::StatusOr<std::shared_ptr<Buffer>> Allocator::Wrap(MemoryType memory_type, BufferUsage usage,
                                                        const void* data, uint64_t size) {
  // Reading only is allowed, so the memory is never written through the buffer.
  return WrapMutable(memory_type, MemoryAccess::kRead, usage, const_cast<void*>(data), size);
}

absl::Status Allocator::AllocationNotSupported(MemoryType memory_type, BufferUsage usage,
                                               uint64_t size) {
  return util::FailedPreconditionErrorBuilder()
         << "Allocation not supported; memory_type=" << MemoryTypeString(memory_type)
         << ", buffer_usage=" << BufferUsageString(usage) << ", allocation_size=" << size;
}

absl::StatusOr<std::shared_ptr<Buffer>> Allocator::AllocateHostMemory(MemoryType memory_type,
                                                                      BufferUsage usage,
                                                                      uint64_t size) {
  // Keeps the slack addition from wrapping. With size = 2^64 - 10, size + 16 would wrap to 6, so
  // such sizes fail as out of memory instead.
  void* data = size > ~uint64_t{0} - kAllocationSlack
                   ? nullptr
                   : std::calloc(static_cast<size_t>(size + kAllocationSlack), 1);
  if (data == nullptr) {
    return util::ResourceExhaustedErrorBuilder() << "Failed to malloc " << size << " bytes";
  }
  // owns_data is true, so the buffer is marked as owner of the calloc block.
  return std::shared_ptr<Buffer>(std::make_shared<HostBuffer>(
      this, memory_type, MemoryAccess::kAll, usage, size, data, /*owns_data=*/true));
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
