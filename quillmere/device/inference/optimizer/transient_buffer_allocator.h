// Transient buffer allocators: where the transient allocation pass reserves memory for the
// values a block computes.
//
// A reservation is a buffer whose storage is bound only when the block is evaluated: the
// allocator hands out deferred buffers (or views of them) and, at `Finalize`, returns the
// deferred buffers the block must bind.
//
//   ArenaBufferAllocator arena;
//   ASSIGN_OR_RETURN(auto a, arena.Reserve(allocator, type, usage, MemoryAccess::kAll, 1024));
//   arena.Discard(a.get());                     // its pages may serve later reservations
//   ASSIGN_OR_RETURN(auto deferred, arena.Finalize());
//
// `IndividualBufferAllocator` makes one deferred buffer per reservation and reuses nothing.
// `ArenaBufferAllocator` carves reservations out of a few growing arenas, first fit over
// 256-byte pages, reusing discarded pages; each arena's final size is its peak footprint.
// Neither is thread-safe; both live for one pass run.
#ifndef QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_TRANSIENT_BUFFER_ALLOCATOR_H_
#define QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_TRANSIENT_BUFFER_ALLOCATOR_H_

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "quillmere/device/inference/allocator.h"
#include "quillmere/device/inference/buffer.h"
#include "quillmere/device/inference/deferred_buffer.h"
#include "util/bitmap/bitmap.h"

namespace quillmere {
namespace device {
namespace inference {

class TransientBufferAllocator {
 public:
  virtual ~TransientBufferAllocator() = default;

  // A buffer of `byte_length` bytes that `allocator` can use, bound at evaluation. Errors of
  // `Allocator::MakeCompatible` are returned.
  virtual absl::StatusOr<std::shared_ptr<Buffer>> Reserve(Allocator* allocator,
                                                          MemoryType memory_type,
                                                          BufferUsage usage, MemoryAccess access,
                                                          uint64_t byte_length) = 0;
  // The reservation `buffer` (from `Reserve`) is no longer needed.
  virtual void Discard(Buffer* buffer) = 0;
  // The deferred buffers made, in creation order; the allocator forgets them.
  virtual absl::StatusOr<std::vector<std::shared_ptr<DeferredBuffer>>> Finalize() = 0;
};

class IndividualBufferAllocator : public TransientBufferAllocator {
 public:
  absl::StatusOr<std::shared_ptr<Buffer>> Reserve(Allocator* allocator, MemoryType memory_type,
                                                  BufferUsage usage, MemoryAccess access,
                                                  uint64_t byte_length) override;
  // Nothing: reservations are never reused.
  void Discard(Buffer* /*buffer*/) override {}
  absl::StatusOr<std::vector<std::shared_ptr<DeferredBuffer>>> Finalize() override;

 private:
  std::vector<std::shared_ptr<DeferredBuffer>> deferred_buffers_;
};

class ArenaBufferAllocator : public TransientBufferAllocator {
 public:
  static constexpr uint64_t kPageSize = 256;

  // One arena: a deferred buffer and a page map (one bit per page, set = reserved).
  class Allocation {
   public:
    // A new arena on `allocator` of `memory_type` (usage kTransfer|kMapping|kDispatch, access
    // kRead|kWrite, length unknown until finalized), with 512 clear pages.
    static std::unique_ptr<Allocation> Create(Allocator* allocator, MemoryType memory_type);

    // Whether a request may share this arena: never when exactly one of the two memory types is
    // device-local; otherwise whether `allocator` can use the arena for `usage`.
    bool IsCompatible(Allocator* allocator, MemoryType memory_type, BufferUsage usage) const;
    // Reserves the first run of free pages that holds `byte_length` (0 takes one page), growing
    // the page map as needed; returns the byte offset. Always succeeds.
    uint64_t TryReserveRange(uint64_t byte_length);
    // Frees the pages of [offset, offset + byte_length).
    void ReleaseRange(uint64_t offset, uint64_t byte_length);

    const std::shared_ptr<DeferredBuffer>& buffer() const { return buffer_; }
    uint64_t high_water_mark() const { return high_water_mark_; }
    const util::bitmap::Bitmap32& page_map() const { return page_map_; }

   private:
    explicit Allocation(std::shared_ptr<DeferredBuffer> buffer);

    std::shared_ptr<DeferredBuffer> buffer_;
    uint64_t high_water_mark_ = 0;
    util::bitmap::Bitmap32 page_map_;
  };

  absl::StatusOr<std::shared_ptr<Buffer>> Reserve(Allocator* allocator, MemoryType memory_type,
                                                  BufferUsage usage, MemoryAccess access,
                                                  uint64_t byte_length) override;
  // Frees the buffer's pages in its arena. A buffer of no arena is a programming error (fatal).
  void Discard(Buffer* buffer) override;
  // Grows each arena's deferred buffer to its high-water mark and returns them.
  absl::StatusOr<std::vector<std::shared_ptr<DeferredBuffer>>> Finalize() override;

  const std::vector<std::unique_ptr<Allocation>>& allocations() const { return allocations_; }

 private:
  std::vector<std::unique_ptr<Allocation>> allocations_;
  std::vector<std::shared_ptr<DeferredBuffer>> deferred_buffers_;
};

// A view of a byte range of an arena's deferred buffer with its own usage and access; its data
// operations forward to the arena buffer like any subspan's.
class TransientSubspanBuffer : public SubspanBuffer {
 public:
  TransientSubspanBuffer(std::shared_ptr<Buffer> backing, BufferUsage usage, MemoryAccess access,
                         uint64_t byte_offset, uint64_t byte_length);
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_TRANSIENT_BUFFER_ALLOCATOR_H_
