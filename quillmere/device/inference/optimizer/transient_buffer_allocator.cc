/*
 * Implements the two transient allocators. The individual allocator records one deferred buffer
 * per reservation. The arena allocator serves each reservation from the first arena that
 * IsCompatible accepts, taking pages first fit, and otherwise opens a new arena and records its
 * deferred buffer. Discard clears a reservation's pages for reuse. Finalize sizes each arena to
 * its high-water mark, then hands over the recorded buffers.
 */
#include "quillmere/device/inference/optimizer/transient_buffer_allocator.h"

#include <algorithm>
#include <utility>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

constexpr size_t kInitialPages = 512;
constexpr uint64_t kPageSize = ArenaBufferAllocator::kPageSize;

// Rounds up to whole pages, and zero bytes still take one page: 0 and 256 give 1, while 257 and
// 300 give 2.
uint64_t PageCount(uint64_t byte_length) {
  return byte_length == 0 ? 1 : (byte_length + kPageSize - 1) / kPageSize;
}

// Read as both device-local bits: memory that only has kDeviceVisible (the host fallback) must
// not share an arena with device-local memory.
bool IsDeviceLocal(MemoryType type) { return AllBitsSet(type, MemoryType::kDeviceLocal); }

}  // namespace

absl::StatusOr<std::shared_ptr<Buffer>> IndividualBufferAllocator::Reserve(
    Allocator* allocator, MemoryType memory_type, BufferUsage usage, MemoryAccess access,
    uint64_t byte_length) {
  // Memory type and usage are adjusted in place before the deferred buffer is made; on error
  // nothing is recorded.
  RETURN_IF_ERROR(allocator->MakeCompatible(&memory_type, &usage));
  auto buffer =
      std::make_shared<DeferredBuffer>(allocator, memory_type, access, usage, byte_length);
  deferred_buffers_.push_back(buffer);
  return std::shared_ptr<Buffer>(std::move(buffer));
}

absl::StatusOr<std::vector<std::shared_ptr<DeferredBuffer>>>
IndividualBufferAllocator::Finalize() {
  // Leaves the list empty, so a later Finalize returns only buffers reserved after this call.
  return std::exchange(deferred_buffers_, {});
}

ArenaBufferAllocator::Allocation::Allocation(std::shared_ptr<DeferredBuffer> buffer)
    : buffer_(std::move(buffer)), page_map_(kInitialPages) {}

std::unique_ptr<ArenaBufferAllocator::Allocation> ArenaBufferAllocator::Allocation::Create(
    Allocator* allocator, MemoryType memory_type) {
  // The arena gets fixed access and usage whatever the request, with kWholeBuffer as its length
  // until Finalize grows it.
  auto buffer = std::make_shared<DeferredBuffer>(
      allocator, memory_type, MemoryAccess::kRead | MemoryAccess::kWrite,
      BufferUsage::kTransfer | BufferUsage::kMapping | BufferUsage::kDispatch, kWholeBuffer);
  return std::unique_ptr<Allocation>(new Allocation(std::move(buffer)));
}

bool ArenaBufferAllocator::Allocation::IsCompatible(Allocator* allocator, MemoryType memory_type,
                                                    BufferUsage usage) const {
  if (IsDeviceLocal(memory_type) != IsDeviceLocal(buffer_->memory_type())) return false;
  return allocator->CanUseBufferLike(buffer_->allocated_buffer()->allocator(),
                                     buffer_->memory_type(), buffer_->usage(), usage);
}

uint64_t ArenaBufferAllocator::Allocation::TryReserveRange(uint64_t byte_length) {
  const size_t pages = static_cast<size_t>(PageCount(byte_length));
  size_t start = 0;
  // First fit: find the next clear page at or after `start` and check the run of `pages` from
  // there for a set bit. On a hit, resume just past that bit.
  while (true) {
    size_t first = 0;
    if (page_map_.FindNextClearBitBeforeLimit(start, page_map_.size(), &first) &&
        first + pages <= page_map_.size()) {
      size_t taken = 0;
      if (!page_map_.FindNextSetBitBeforeLimit(first, first + pages, &taken)) {
        page_map_.SetRange(first, first + pages);
        // The high-water mark is the end of the furthest page ever reserved, not the bytes in use.
        high_water_mark_ = std::max<uint64_t>(high_water_mark_, (first + pages) * kPageSize);
        return first * kPageSize;
      }
      start = taken + 1;
      continue;
    }
    // When no run fits, the map grows to the larger of double its size or its size plus twice the
    // run, and the search restarts from the same `start`.
    page_map_.Resize(std::max(page_map_.size() * 2, page_map_.size() + 2 * pages));
  }
}

void ArenaBufferAllocator::Allocation::ReleaseRange(uint64_t offset, uint64_t byte_length) {
  // Reservations start on page boundaries, and the length is rounded exactly as when reserving, so
  // the same pages are cleared.
  const size_t first = static_cast<size_t>(offset / kPageSize);
  page_map_.ClearRange(first, first + static_cast<size_t>(PageCount(byte_length)));
}

absl::StatusOr<std::shared_ptr<Buffer>> ArenaBufferAllocator::Reserve(Allocator* allocator,
                                                                      MemoryType memory_type,
                                                                      BufferUsage usage,
                                                                      MemoryAccess access,
                                                                      uint64_t byte_length) {
  Allocation* serving = nullptr;
  uint64_t offset = 0;
  // Only the first compatible arena is tried, and TryReserveRange always succeeds there.
  for (const auto& allocation : allocations_) {
    if (allocation->IsCompatible(allocator, memory_type, usage)) {
      serving = allocation.get();
      offset = serving->TryReserveRange(byte_length);
      break;
    }
  }
  RETURN_IF_ERROR(allocator->MakeCompatible(&memory_type, &usage));
  if (serving == nullptr) {
    allocations_.push_back(Allocation::Create(allocator, memory_type));
    serving = allocations_.back().get();
    deferred_buffers_.push_back(serving->buffer());
    offset = serving->TryReserveRange(byte_length);
  }
  // The view keeps the requested byte length, not the page-rounded one.
  return std::shared_ptr<Buffer>(std::make_shared<TransientSubspanBuffer>(
      serving->buffer(), usage, access, offset, byte_length));
}

void ArenaBufferAllocator::Discard(Buffer* buffer) {
  for (const auto& allocation : allocations_) {
    // A reservation is matched to its arena by the identity of the buffer it views.
    if (allocation->buffer().get() == buffer->allocated_buffer()) {
      allocation->ReleaseRange(buffer->byte_offset(), buffer->byte_length());
      return;
    }
  }
  LOG(FATAL) << "Allocation for reserved buffer " << static_cast<const void*>(buffer)
             << " not found; perhaps calling code is using a buffer allocated with "
                "MemoryType::kTransient?";
}

absl::StatusOr<std::vector<std::shared_ptr<DeferredBuffer>>> ArenaBufferAllocator::Finalize() {
  for (const auto& allocation : allocations_) {
    // Returns at the first arena whose buffer fails to grow, and the recorded buffers are not
    // handed over.
    RETURN_IF_ERROR(allocation->buffer()->GrowByteLength(allocation->high_water_mark()));
    VLOG(2) << "Finalizing transient allocation as deferred "
            << allocation->buffer()->DebugString();
  }
  return std::exchange(deferred_buffers_, {});
}

TransientSubspanBuffer::TransientSubspanBuffer(std::shared_ptr<Buffer> backing,
                                               BufferUsage usage, MemoryAccess access,
                                               uint64_t byte_offset, uint64_t byte_length)
    : SubspanBuffer(std::move(backing), byte_offset, byte_length) {
  // The view carries the reservation's usage and access rather than the arena's.
  usage_ = usage;
  set_allowed_access(access);
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
