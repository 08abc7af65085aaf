// Memory blocks: an owned region of bytes whose subclass knows how the bytes were obtained and
// releases them when the block is destroyed. Blocks can be trimmed at either end and pinned in RAM
// with mlock.
//
//   auto block = std::make_unique<NUVIOx_strings::NewedMemBlock>(4096);
//   ReadInto(block->data(), block->length());
//   block->MLockGeneral(false, 0, -1);
//
// A block is not synchronised; one owner uses it at a time.
#ifndef STRINGS_MEMBLOCK_H_
#define STRINGS_MEMBLOCK_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace NUVIOx_strings {

class MemBlock {
 public:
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

}  // namespace NUVIOx_strings

#endif  // STRINGS_MEMBLOCK_H_
