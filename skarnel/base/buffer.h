// Heap blocks of bytes for the byte-stream library, and the rules for when a block is worth
// sharing with an `absl::Cord` rather than copied into it.
//
// `Buffer` is a block owned by one object. Blocks come from the allocator's size-returning
// allocation, so a block's capacity is what the allocator granted (at least what was asked).
//
// Sharing a range of a block with a cord keeps the whole block alive, so a range is copied when it
// is small (at most 15 bytes into an empty cord, 511 into a non-empty one, below 16 for a new
// cord) or when the block would waste more than the range holds plus 256 bytes (`Wasteful`).
#ifndef SKARNEL_BASE_BUFFER_H_
#define SKARNEL_BASE_BUFFER_H_

#include <cstddef>
#include <utility>

#include "absl/strings/cord.h"

namespace skarnel {

// True when keeping `total` bytes for `used` bytes wastes more than `used` plus 256 bytes.
inline bool Wasteful(size_t total, size_t used) {
  return total > used && total - used > used + 256;
}

// The longest range copied rather than shared into `dest`: 15 bytes for an empty cord (which
// holds that many inline), 511 for a non-empty one.
inline size_t MaxBytesToCopyToCord(const absl::Cord& dest) { return dest.empty() ? 15 : 511; }

// The longest range copied rather than shared into a new cord of its own.
inline constexpr size_t kMaxBytesToCopyToNewCord = 15;

namespace buffer_internal {

// Allocates at least `min_capacity` (> 0) bytes; returns the block and the capacity granted.
std::pair<char*, size_t> Allocate(size_t min_capacity);
// Frees a block made by `Allocate`; null does nothing.
void Free(char* data);

}  // namespace buffer_internal

// A block of bytes owned by this object alone.
//
// Not thread-safe.
class Buffer {
 public:
  // The size of the cord node that holds a `Buffer` when it is shared with a cord.
  static constexpr size_t kCordNodeOverhead = 48;

  Buffer() = default;
  explicit Buffer(size_t min_capacity) { Reset(min_capacity); }
  Buffer(Buffer&& that) noexcept
      : data_(std::exchange(that.data_, nullptr)), capacity_(std::exchange(that.capacity_, 0)) {}
  Buffer& operator=(Buffer&& that) noexcept;
  ~Buffer() { buffer_internal::Free(data_); }

  // Leaves a block of at least `min_capacity` bytes; the contents are not kept. A block that is
  // big enough and not wasteful for `min_capacity` is kept.
  void Reset(size_t min_capacity = 0);

  char* data() const { return data_; }
  size_t capacity() const { return capacity_; }

  // The `length` bytes at `data` (inside this block) as a cord, shared or copied by the rules
  // above. When the block goes to the cord, this object is left with no block.
  absl::Cord ToCord(const char* data, size_t length) &&;
  void AppendSubstrTo(const char* data, size_t length, absl::Cord& dest) &&;
  void PrependSubstrTo(const char* data, size_t length, absl::Cord& dest) &&;

 private:
  // Whether a range of `length` bytes is worth sharing given the cord threshold `max_to_copy`.
  bool ShouldShare(size_t length, size_t max_to_copy) const;
  // Gives the block to a cord node over [data, data + length).
  absl::Cord ReleaseToCord(const char* data, size_t length);

  char* data_ = nullptr;
  size_t capacity_ = 0;
};

}  // namespace skarnel

#endif  // SKARNEL_BASE_BUFFER_H_
