/*
 * Implements the bump allocator declared in arena.h. GetMemory's inline path moves next_free_
 * through the current block, and GetMemoryFallback handles alignment, full blocks and large
 * requests by allocating more blocks. The first kInlineBlocks blocks, block 0 included, go in the
 * inline array and later ones in an overflow vector created on first need. FreeBlocks releases
 * every block but block 0, and both Reset and the destructor rely on that. last_piece_ records the
 * newest piece so AdjustLastAlloc and FreeLastPiece can resize or reclaim it, and SafeArena wraps
 * each operation in its mutex.
 */
#include "base/arena.h"

#include <unistd.h>

#include <cstring>
#include <new>
#include <numeric>

#include "absl/log/check.h"
#include "platform/allocator.h"

namespace {

// Reset aligns the first free byte to this, and the block size must exceed it.
constexpr size_t kDefaultAlignment = 8;
// Blocks aligned to at most this are plain allocations.
constexpr size_t kPlainAllocationAlignment = 16;

size_t PageSize() {
  // Queried once; initialization of a function-local static is thread-safe.
  static const size_t page_size = static_cast<size_t>(getpagesize());
  return page_size;
}

// `multiple` must be nonzero: RoundUp(2000, 64) = (2063 / 64) * 64 = 32 * 64 = 2048.
size_t RoundUp(size_t size, size_t multiple) { return (size + multiple - 1) / multiple * multiple; }

char* AllocateBlock(size_t size, size_t alignment) {
  // FreeBlock chooses the matching delete from the alignment recorded in the block, so these two
  // thresholds must stay the same.
  if (alignment <= kPlainAllocationAlignment) return static_cast<char*>(::operator new(size));
  return static_cast<char*>(::operator new(size, std::align_val_t(alignment)));
}

void FreeBlock(const BaseArena::AllocatedBlock& block) {
  if (block.alignment <= kPlainAllocationAlignment) {
    ::operator delete(block.mem);
  } else {
    ::operator delete(block.mem, std::align_val_t(block.alignment));
  }
}

}  // namespace

// block_size_ is NUVIOx_nallocx(orig_block_size, 0), not orig_block_size itself; a caller-supplied
// first block still records orig_block_size as its own size.
BaseArena::BaseArena(char* first, size_t orig_block_size, bool align_to_page)
    : block_size_(NUVIOx_nallocx(orig_block_size, 0)),
      first_block_is_callers_(first != nullptr),
      page_aligned_(align_to_page) {
  // The message streams orig_block_size, and the death test matches that text.
  CHECK(block_size_ > static_cast<size_t>(kDefaultAlignment))
      << "orig_block_size = " << orig_block_size;
  const size_t kPageSize = PageSize();
  if (page_aligned_) {
    // The `& (kPageSize - 1)` masks used below only test alignment when the page size is a power
    // of two.
    CHECK((kPageSize & (kPageSize - 1)) == 0) << "kPageSize[ " << kPageSize << "] is not "
                                              << "correctly initialized: not a power of 2.";
  }
  if (first != nullptr) {
    // A caller's block gets alignment 0 in its record; the destructor checks
    // first_block_is_callers_ and never passes it to FreeBlock.
    CHECK(!page_aligned_ || (reinterpret_cast<uintptr_t>(first) & (kPageSize - 1)) == 0);
    inline_blocks_[0] = {first, orig_block_size, 0};
  } else if (page_aligned_) {
    // With 4096-byte pages, for example, 100 fails here and 8192 passes.
    CHECK((block_size_ & (kPageSize - 1)) == 0U) << "block_size is not a multiple of kPageSize";
    inline_blocks_[0] = {AllocateBlock(block_size_, kPageSize), block_size_, kPageSize};
  } else {
    inline_blocks_[0] = {AllocateBlock(block_size_, 0), block_size_, 0};
  }
  // Reset places the cursor at the start of block 0 and aligns it to 8; the FreeBlocks call inside
  // finds nothing to free yet.
  Reset();
}

BaseArena::~BaseArena() {
  // FreeBlocks releases blocks 1 onward; block 0 is released separately, and only when the arena
  // allocated it.
  FreeBlocks();
  if (!first_block_is_callers_) FreeBlock(inline_blocks_[0]);
}

void BaseArena::Reset() {
  FreeBlocks();
  next_free_ = inline_blocks_[0].mem;
  remaining_ = inline_blocks_[0].size;
  // Clearing last_piece_ stops Free and AdjustLastAlloc from acting on a piece handed out before
  // the reset.
  last_piece_ = nullptr;
  total_block_bytes_ = block_size_;
  // A caller block starting at an address ≡ 3 (mod 8) gives misalignment 3 and skip 5, so the
  // first piece starts at the first 8-aligned byte.
  const size_t misalignment = reinterpret_cast<uintptr_t>(next_free_) & (kDefaultAlignment - 1);
  if (misalignment != 0) {
    const size_t skip = kDefaultAlignment - misalignment;
    CHECK(skip < remaining_) << "SatisfyAlignment(kDefaultAlignment)";
    next_free_ += skip;
    remaining_ -= skip;
  }
  first_free_ = next_free_;
}

int BaseArena::block_count() const {
  // The overflow vector stays null until the seventeenth block.
  const size_t overflow = overflow_blocks_ != nullptr ? overflow_blocks_->size() : 0;
  return inline_blocks_used_ + static_cast<int>(overflow);
}

const BaseArena::AllocatedBlock* BaseArena::IndexToBlock(int index) const {
  CHECK(index >= 0);
  if (index < kInlineBlocks) return &inline_blocks_[index];
  // Index 16 is overflow element 0, so index 17 needs two overflow blocks.
  const int index_in_overflow_blocks = index - kInlineBlocks;
  CHECK(overflow_blocks_ != nullptr);
  CHECK(static_cast<size_t>(index_in_overflow_blocks) < overflow_blocks_->size());
  return &(*overflow_blocks_)[index_in_overflow_blocks];
}

char* BaseArena::GetMemoryFallback(size_t size, size_t alignment) {
  if (size == 0) return nullptr;
  CHECK(alignment > 0 && 0 == (alignment & (alignment - 1)));
  // A large request gets a dedicated block of its own size (rounded only for over-alignment) and
  // leaves the current cursor alone. With 4096-byte blocks, 1024 bytes comes from the block and
  // 1025 gets its own block. Such pieces never become last_piece_, so Free and AdjustLastAlloc
  // ignore them.
  if (block_size_ == 0 || size > block_size_ / 4) {
    return AllocNewBlock(size, alignment)->mem;
  }
  // If aligning would use up the rest of the block, or the piece does not fit, the rest of the
  // block is abandoned and a fresh block_size_ block starts.
  if (!SatisfyAlignment(alignment) || size > remaining_) MakeNewBlock(alignment);
  CHECK(size <= remaining_);
  last_piece_ = next_free_;
  next_free_ += size;
  remaining_ -= size;
  return last_piece_;
}

bool BaseArena::AdjustLastAlloc(void* memory, size_t new_size) {
  if (memory == nullptr || memory != last_piece_) return false;
  // room runs from the start of the last piece to the end of its block, so the piece can grow into
  // the unused tail or shrink. A piece at offset 10 of a 256-byte block has room 246.
  const size_t room = static_cast<size_t>(next_free_ + remaining_ - last_piece_);
  if (room < new_size) return false;
  next_free_ = last_piece_ + new_size;
  remaining_ = room - new_size;
  return true;
}

void BaseArena::FreeLastPiece(void* memory, size_t size) {
  if (memory == nullptr || memory != last_piece_) return;
  // The size must equal how far the cursor moved; after AdjustLastAlloc, pass the new size.
  if (static_cast<size_t>(next_free_ - last_piece_) != size) return;
  next_free_ = last_piece_;
  remaining_ += size;
}

void BaseArena::MakeNewBlock(size_t alignment) {
  // This is always a full block_size_ block, and the aligning skip must fit inside it or the
  // process stops.
  const AllocatedBlock* block = AllocNewBlock(block_size_, alignment);
  next_free_ = block->mem;
  remaining_ = block->size;
  CHECK(SatisfyAlignment(alignment));
}

BaseArena::AllocatedBlock* BaseArena::AllocNewBlock(size_t block_size, size_t alignment) {
  AllocatedBlock* block;
  // Inline slots 1 to 15 are used first; later blocks are appended to the overflow vector.
  if (inline_blocks_used_ < kInlineBlocks) {
    block = &inline_blocks_[inline_blocks_used_++];
  } else {
    if (overflow_blocks_ == nullptr) overflow_blocks_ = new std::vector<AllocatedBlock>;
    overflow_blocks_->push_back({});
    block = &overflow_blocks_->back();
  }

  // Page-aligned arenas combine the page size with the request by lcm, alignment 1 means none, and
  // other alignments are raised to at least 8 by lcm: 2 becomes 8, and 64 stays 64.
  size_t adjusted_alignment;
  if (page_aligned_) {
    adjusted_alignment = std::lcm(PageSize(), alignment);
  } else if (alignment < 2) {
    adjusted_alignment = 1;
  } else if (alignment == kDefaultAlignment) {
    adjusted_alignment = kDefaultAlignment;
  } else {
    adjusted_alignment = std::lcm(alignment, kDefaultAlignment);
  }
  CHECK(adjusted_alignment <= 1U << 20)
      << "Alignment on boundaries greater than 1MB not supported.";

  // Only over-aligned blocks are resized. A 2000-byte block at alignment 64 becomes 2048, and in a
  // page-aligned arena, page + 1 bytes become two whole pages.
  if (adjusted_alignment > kPlainAllocationAlignment) {
    if (adjusted_alignment < block_size) block_size = RoundUp(block_size, adjusted_alignment);
    if (page_aligned_) block_size = RoundUp(block_size, PageSize());
  }
  *block = {AllocateBlock(block_size, adjusted_alignment), block_size, adjusted_alignment};
  // The total includes dedicated large-request blocks; Reset sets it back to block_size_.
  total_block_bytes_ += block_size;
  return block;
}

void BaseArena::FreeBlocks() {
  for (int i = 1; i < inline_blocks_used_; ++i) {
    FreeBlock(inline_blocks_[i]);
    inline_blocks_[i] = {};
  }
  inline_blocks_used_ = 1;
  if (overflow_blocks_ != nullptr) {
    for (const AllocatedBlock& block : *overflow_blocks_) FreeBlock(block);
    delete overflow_blocks_;
    overflow_blocks_ = nullptr;
  }
}

bool BaseArena::SatisfyAlignment(size_t alignment) {
  // `alignment` is a power of two. With next_free_ ≡ 5 (mod 8) and alignment 8, misalignment is 5
  // and skip is 3; when the skip would use up all remaining bytes, the cursor does not move.
  const size_t misalignment = reinterpret_cast<uintptr_t>(next_free_) & (alignment - 1);
  if (misalignment == 0) return true;
  const size_t skip = alignment - misalignment;
  if (skip >= remaining_) return false;
  next_free_ += skip;
  remaining_ -= skip;
  return true;
}

void UnsafeArena::UnusedKeyMethod() {}

char* UnsafeArena::Realloc(char* memory, size_t old_size, size_t new_size) {
  // This is tried first for any size, so the newest piece can also shrink in place.
  if (AdjustLastAlloc(memory, new_size)) return memory;
  if (new_size <= old_size) return memory;
  char* moved = Alloc(new_size);
  // The old piece stays allocated; only old_size bytes are copied.
  if (old_size > 0) std::memcpy(moved, memory, old_size);
  return moved;
}

void SafeArena::UnusedKeyMethod() {}

void SafeArena::Reset() {
  // The destructor frees blocks without taking this mutex.
  absl::MutexLock lock(&mutex_);
  BaseArena::Reset();
}

char* SafeArena::Alloc(size_t size) {
  absl::MutexLock lock(&mutex_);
  // Alignment 1 lets small requests take GetMemory's inline fast path.
  return GetMemory(size, 1);
}

char* SafeArena::AllocAligned(size_t size, size_t alignment) {
  absl::MutexLock lock(&mutex_);
  return GetMemory(size, alignment);
}

void SafeArena::Free(void* memory, size_t size) {
  absl::MutexLock lock(&mutex_);
  FreeLastPiece(memory, size);
}

char* SafeArena::Realloc(char* memory, size_t old_size, size_t new_size) {
  {
    // The lock covers only the in-place attempt. Alloc below takes the mutex itself, and
    // absl::Mutex is not reentrant, so this scope must close first.
    absl::MutexLock lock(&mutex_);
    if (AdjustLastAlloc(memory, new_size)) return memory;
  }
  if (new_size <= old_size) return memory;
  char* moved = Alloc(new_size);
  if (old_size > 0) std::memcpy(moved, memory, old_size);
  return moved;
}
