// Arenas: many small pieces of memory carved from large blocks and freed all at once.
//
//   UnsafeArena arena(4096);
//   char* name = arena.Alloc(length);          // from the current block
//   double* values = reinterpret_cast<double*>(arena.AllocAligned(n * sizeof(double), 8));
//   arena.Reset();                             // every piece gone; the first block stays
//
// An arena owns its blocks. Pieces are bumped off the current block; a request larger than a
// quarter of the block size gets a block of its own, so that it does not waste the rest of the
// current one. Pieces are never freed one by one, except the most recent one (`Free` with its
// exact size). `Reset` frees every block but the first and starts again at its beginning.
//
// The first block may be the caller's: the arena then uses it from its first 8-aligned byte,
// keeps it across `Reset` and never frees it; the caller keeps it alive as long as the arena.
// Blocks may be page-aligned and sized in whole pages.
//
// Broken preconditions (a block size of 8 or less, an alignment that is not a power of two,
// alignments above 1 MiB) stop the process. Allocation failure is the allocator's failure.
//
// Thread-safety: `UnsafeArena` serves one thread at a time; `SafeArena` takes a mutex in every
// operation.
#ifndef BASE_ARENA_H_
#define BASE_ARENA_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/synchronization/mutex.h"

class BaseArena {
 public:
  // One block: its memory, its size in bytes and the alignment it was allocated with (0 or 1
  // for a plain allocation).
  struct AllocatedBlock {
    char* mem;
    size_t size;
    size_t alignment;
  };

  BaseArena(const BaseArena&) = delete;
  BaseArena& operator=(const BaseArena&) = delete;
  // Frees every block except a first block that the caller supplied.
  virtual ~BaseArena();

  // Frees every block but the first and hands out memory from the beginning of the first block
  // again. Every piece handed out before is invalid afterwards.
  virtual void Reset();

  // Allocation through the arena's own policy (locking or not).
  virtual char* SlowAlloc(size_t size) = 0;
  virtual void SlowFree(void* memory, size_t size) = 0;
  virtual char* SlowRealloc(char* memory, size_t old_size, size_t new_size) = 0;

  // The arena itself.
  virtual BaseArena* arena() { return this; }

  // The number of blocks, the first included.
  int block_count() const;
  // Block `index` (0 for the first, below `block_count()`). An index past the blocks held stops
  // the process.
  const AllocatedBlock* IndexToBlock(int index) const;

  // The size of ordinary blocks: the requested size as the allocator really provides it.
  size_t block_size() const { return block_size_; }
  // The total size of all blocks.
  uint64_t total_block_bytes() const { return total_block_bytes_; }

 protected:
  // `first` (may be null) becomes the first block, `orig_block_size` bytes long; otherwise the
  // arena allocates it. With `align_to_page`, every block starts on a page boundary and, when the
  // arena allocates it, spans whole pages.
  BaseArena(char* first, size_t orig_block_size, bool align_to_page);

  // `size` bytes aligned to `alignment` (a power of two). Null for 0 bytes. Requests above a
  // quarter of the block size always get a block of their own, even when the current block has
  // room, so the fast path takes only small ones.
  char* GetMemory(size_t size, size_t alignment) {
    if (size > 0 && alignment == 1 && remaining_ >= size && size <= block_size_ / 4) {
      last_piece_ = next_free_;
      next_free_ += size;
      remaining_ -= size;
      return last_piece_;
    }
    return GetMemoryFallback(size, alignment);
  }
  char* GetMemoryFallback(size_t size, size_t alignment);

  // Grows or shrinks the most recent piece, `memory`, to `new_size` bytes in place. False when
  // `memory` is not the most recent piece or its block has no room.
  bool AdjustLastAlloc(void* memory, size_t new_size);

  // Takes back the most recent piece when `memory` is it and `size` is its exact size; does
  // nothing otherwise.
  void FreeLastPiece(void* memory, size_t size);

 private:
  static constexpr int kInlineBlocks = 16;

  void MakeNewBlock(size_t alignment);
  AllocatedBlock* AllocNewBlock(size_t block_size, size_t alignment);
  void FreeBlocks();
  bool SatisfyAlignment(size_t alignment);

  uint64_t total_block_bytes_ = 0;
  size_t remaining_ = 0;
  size_t block_size_ = 0;
  char* next_free_ = nullptr;
  char* first_free_ = nullptr;
  char* last_piece_ = nullptr;
  std::vector<AllocatedBlock>* overflow_blocks_ = nullptr;
  bool first_block_is_callers_ = false;
  bool page_aligned_ = false;
  int8_t inline_blocks_used_ = 1;
  AllocatedBlock inline_blocks_[kInlineBlocks] = {};
};

// An arena for one thread at a time.
class UnsafeArena : public BaseArena {
 public:
  explicit UnsafeArena(size_t block_size, bool align_to_page = false)
      : BaseArena(nullptr, block_size, align_to_page) {}
  UnsafeArena(char* first_block, size_t block_size, bool align_to_page = false)
      : BaseArena(first_block, block_size, align_to_page) {}

  char* SlowAlloc(size_t size) override { return Alloc(size); }
  void SlowFree(void* memory, size_t size) override { Free(memory, size); }
  char* SlowRealloc(char* memory, size_t old_size, size_t new_size) override {
    return Realloc(memory, old_size, new_size);
  }
  virtual void UnusedKeyMethod();

  using BaseArena::AdjustLastAlloc;
  using BaseArena::GetMemory;

  char* Alloc(size_t size) { return GetMemory(size, 1); }
  char* AllocAligned(size_t size, size_t alignment) { return GetMemory(size, alignment); }
  // Takes back `memory` when it is the most recent piece and `size` its exact size.
  void Free(void* memory, size_t size) { FreeLastPiece(memory, size); }
  // `memory` (of `old_size` bytes) resized to `new_size`: in place when it is the most recent
  // piece and its block has room; otherwise a larger size gets a new piece holding a copy (the old
  // piece is not reclaimed) and a smaller size keeps `memory`.
  char* Realloc(char* memory, size_t old_size, size_t new_size);
};

// An arena behind a mutex: every operation may be called from any thread.
class SafeArena : public BaseArena {
 public:
  explicit SafeArena(size_t block_size, bool align_to_page = false)
      : BaseArena(nullptr, block_size, align_to_page) {}
  SafeArena(char* first_block, size_t block_size, bool align_to_page = false)
      : BaseArena(first_block, block_size, align_to_page) {}

  void Reset() override;
  char* SlowAlloc(size_t size) override { return Alloc(size); }
  void SlowFree(void* memory, size_t size) override { Free(memory, size); }
  char* SlowRealloc(char* memory, size_t old_size, size_t new_size) override {
    return Realloc(memory, old_size, new_size);
  }
  virtual void UnusedKeyMethod();

  char* Alloc(size_t size);
  char* AllocAligned(size_t size, size_t alignment);
  void Free(void* memory, size_t size);
  // As `UnsafeArena::Realloc`. A move releases the mutex before allocating the new piece, so it
  // is not atomic with the in-place attempt.
  char* Realloc(char* memory, size_t old_size, size_t new_size);

 private:
  absl::Mutex mutex_;
};

namespace base {

// Destroys `object`, which was allocated in `arena`, and hands its memory back when it is the
// arena's newest allocation (otherwise the memory stays until the arena goes). `size` is the size
// the object was allocated with; pass it when `T` is a base class of the object's real type. A
// null object does nothing.
template <typename T>
void DeleteInArena(UnsafeArena* arena, T* object, size_t size = sizeof(T)) {
  if (object == nullptr) return;
  object->~T();
  arena->Free(object, size);
}

}  // namespace base

#endif  // BASE_ARENA_H_
