// Memory blocks: an owned region of bytes whose subclass knows how the bytes were obtained (heap,
// new[], a string, a memory mapping, an aligned allocation, nothing at all) and releases them when
// the block is destroyed. Blocks can be trimmed at either end, pinned in RAM with mlock, and handed
// to an `absl::Cord` without copying.
//
//   std::unique_ptr<NUVIOx_strings::MemBlock> block = NUVIOx_strings::MemBlock::New(4096);
//   ReadInto(block->data(), block->length());
//   absl::Cord bytes = NUVIOx_strings::CordFromMemBlock(std::move(block));
//
// A block is not synchronised; one owner uses it at a time. Only the process-wide count of mapped
// bytes (`MMappedMemBlock::TotalMappedBytes`) is shared, behind a mutex.
//
// Flags (uint64, default 0): "mmappedmemblock_madvdontneed_pages_per_call" and
// "mmappedmemblock_munmap_pages_per_call" make a mapped block release its pages in chunks of that
// many pages (0: all at once); see `MMappedMemBlock`.
#ifndef STRINGS_MEMBLOCK_H_
#define STRINGS_MEMBLOCK_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "absl/flags/declare.h"
#include "absl/strings/cord.h"

ABSL_DECLARE_FLAG(uint64_t, mmappedmemblock_madvdontneed_pages_per_call);
ABSL_DECLARE_FLAG(uint64_t, mmappedmemblock_munmap_pages_per_call);

namespace NUVIOx_strings {

class MemBlock {
 public:
  // A block of `size` bytes (uninitialised) in the cheapest form: size 0 gives an empty block
  // with null data; sizes whose header and bytes fit below the next multiple of 1024 bytes share
  // one allocation with the block; larger ones are a `NewedMemBlock`.
  static std::unique_ptr<MemBlock> New(size_t size);

  MemBlock(const MemBlock&) = delete;
  MemBlock& operator=(const MemBlock&) = delete;
  virtual ~MemBlock() = default;

  // The usable bytes.
  char* data() const { return data_; }
  size_t length() const { return length_; }
  // The region as obtained; what is locked and released.
  char* orig_data() const { return orig_data_; }
  size_t orig_length() const { return orig_length_; }
  // Bytes currently locked, counted from orig_data().
  size_t locked() const { return locked_; }

  // Drops `n` bytes from the front, or from the back, of the usable bytes. `n` must not exceed
  // length() (fatal otherwise).
  void DiscardPrefix(size_t n);
  void DiscardSuffix(size_t n);

  // Locks the region in RAM from its start, `chunk_bytes` (rounded up to whole pages; 0 means all
  // at once) per mlock call, up to `max_bytes` (-1 means the whole region). Locking stops when less
  // than a page is left. On a failure other than ENOMEM, or any failure without
  // `retry_on_no_memory`, everything is unlocked and the result is false; with
  // `retry_on_no_memory`, ENOMEM shrinks the chunk and retries a few times, and the result says
  // whether anything was locked.
  virtual bool MLockGeneral(bool retry_on_no_memory, size_t chunk_bytes, int64_t max_bytes);
  // Unlocks whatever is locked. Fatal when the system refuses.
  virtual void MUnlock();
  // (-1, the bytes this block accounts for).
  virtual std::pair<int32_t, size_t> GetStats() const;

 protected:
  MemBlock() = default;
  // Sets both the usable bytes and the region as obtained.
  void SetRegion(char* data, size_t length);

 private:
  char* data_ = nullptr;
  size_t length_ = 0;
  char* orig_data_ = nullptr;
  size_t orig_length_ = 0;
  size_t locked_ = 0;
};

// A block over malloc-ed bytes, which it frees. A failed malloc leaves null data of the requested
// length: the caller tests data().
class MallocedMemBlock : public MemBlock {
 public:
  // Allocates `size` bytes with malloc.
  explicit MallocedMemBlock(size_t size);
  // Adopts `buffer`, which must come from malloc and hold `size` bytes.
  MallocedMemBlock(char* buffer, size_t size);
  ~MallocedMemBlock() override;
};

// A block over an array allocated with new[], which it frees.
class NewedMemBlock : public MemBlock {
 public:
  // Allocates `size` bytes.
  explicit NewedMemBlock(size_t size);
  // Adopts `buffer`, which must come from new[] and hold `size` bytes.
  NewedMemBlock(char* buffer, size_t size);
  ~NewedMemBlock() override;
};

// A block over bytes that the caller keeps owning and keeps alive as long as the block; nothing
// is freed when the block goes away.
class NoCleanupMemBlock : public MemBlock {
 public:
  NoCleanupMemBlock(char* data, size_t length);
};

// A block over the bytes of a heap string, which it owns and deletes.
class StringDataMemBlock : public MemBlock {
 public:
  explicit StringDataMemBlock(std::unique_ptr<std::string> data);
  ~StringDataMemBlock() override;

 private:
  std::unique_ptr<std::string> data_;
};

// A block over a memory mapping, which it unmaps. Before unmapping, the pages are advised as not
// needed (MADV_DONTNEED). With "mmappedmemblock_madvdontneed_pages_per_call" N > 0 the advice goes
// out N pages at a time (pages of the mapping's own size, found by probing), yielding the
// processor between chunks; with "mmappedmemblock_munmap_pages_per_call" M > 0 and advice that
// failed, the unmapping goes M pages at a time. A failed munmap stops the process. A mapped
// block is never unlocked: unmapping drops its locks.
class MMappedMemBlock : public MemBlock {
 public:
  // Adopts the mapping at `address` of `length` bytes and adds `length` to the total.
  MMappedMemBlock(void* address, size_t length);
  ~MMappedMemBlock() override;

  // The bytes held by all live mapped blocks of the process. Thread-safe.
  static size_t TotalMappedBytes();
};

// A block of `size` bytes whose start is aligned to `alignment`, freed with free(). Size 0 gives
// null data. An alignment that is not a power of two, or running out of memory, stops the
// process.
class AlignedMemBlock : public MemBlock {
 public:
  AlignedMemBlock(size_t size, size_t alignment);
  ~AlignedMemBlock() override;
};

// A cord over the bytes of `block` without copying; the block is deleted when the cord (and
// every cord sharing its bytes) lets go of them. A null or empty block gives an empty cord and
// is deleted at once.
absl::Cord CordFromMemBlock(std::unique_ptr<const MemBlock> block);

// Release callbacks for external data; each ignores null. Do nothing; delete a `MemBlock`
// through its virtual destructor; delete a `std::string`; delete[] a char array.
void NoopReleaser(void* data);
void DeleteMemBlock(void* block);
void DeleteString(void* text);
void DeleteCharArray(void* array);

}  // namespace NUVIOx_strings

#endif  // STRINGS_MEMBLOCK_H_
