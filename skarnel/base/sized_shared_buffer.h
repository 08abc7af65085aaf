// A growable byte range inside a shared block, with free room both before and after it.
//
// `AppendBuffer` and `PrependBuffer` hand out writable room next to the contents and count it in
// the size at once; the caller fills it and gives back what it leaves unfilled with
// `RemoveSuffix` / `RemovePrefix`. Room is found by moving the contents inside the block when at
// least half of it is free, and otherwise by a new block that grows by at least half the old
// capacity, so repeated appends cost amortised constant time. A block shared with a cord or
// another buffer is never written: it is copied first.
//
//   SizedSharedBuffer buffer;
//   absl::Span<char> room = buffer.AppendBuffer(5);
//   std::memcpy(room.data(), "hello", 5);
//   buffer.RemoveSuffix(room.size() - 5);
//   absl::Cord cord = std::move(buffer).ToCord();
//
// A size overflow is a programming error and ends the process.
//
// Not thread-safe; the shared block itself may be read from other threads through cords.
#ifndef SKARNEL_BASE_SIZED_SHARED_BUFFER_H_
#define SKARNEL_BASE_SIZED_SHARED_BUFFER_H_

#include <cstddef>
#include <limits>
#include <utility>

#include "absl/strings/cord.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "skarnel/base/shared_buffer.h"

namespace skarnel {

class SizedSharedBuffer {
 public:
  SizedSharedBuffer() = default;
  SizedSharedBuffer(const SizedSharedBuffer&) = default;
  SizedSharedBuffer& operator=(const SizedSharedBuffer&) = default;
  SizedSharedBuffer(SizedSharedBuffer&& that) noexcept;
  SizedSharedBuffer& operator=(SizedSharedBuffer&& that) noexcept;

  const char* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return buffer_.capacity(); }
  const SharedBuffer& shared_buffer() const { return buffer_; }
  explicit operator absl::string_view() const { return absl::string_view(data_, size_); }

  // Empties the contents; the block is kept.
  void Clear() { size_ = 0; }

  // Room for at least `min_length` bytes (when possible up to `recommended_length`), at most
  // `max_length`, just after (before) the contents. The returned bytes count in `size()`.
  // `min_length` 0 returns only room that needs no new block, possibly none.
  absl::Span<char> AppendBuffer(size_t min_length, size_t recommended_length = 0,
                                size_t max_length = std::numeric_limits<size_t>::max());
  absl::Span<char> PrependBuffer(size_t min_length, size_t recommended_length = 0,
                                 size_t max_length = std::numeric_limits<size_t>::max());
  // Exactly `length` bytes of room after (before) the contents when that needs no new block,
  // otherwise an empty span.
  absl::Span<char> AppendBufferIfExisting(size_t length);
  absl::Span<char> PrependBufferIfExisting(size_t length);

  // Drops `length` (at most `size()`) bytes from the end (start) of the contents.
  void RemoveSuffix(size_t length);
  void RemovePrefix(size_t length);

  // Moves the contents to a new block of `max_size` (at least `size()`) bytes, or drops the
  // block when the contents are empty.
  void ShrinkSlow(size_t max_size);

  // The contents as a cord, appended or prepended to `dest`: shared when large enough and not
  // wasteful, otherwise copied. The consuming forms leave this object empty.
  explicit operator absl::Cord() const&;
  explicit operator absl::Cord() &&;
  absl::Cord ToCord() const& { return absl::Cord(*this); }
  absl::Cord ToCord() && { return absl::Cord(std::move(*this)); }
  void AppendTo(absl::Cord& dest) const&;
  void AppendTo(absl::Cord& dest) &&;
  void PrependTo(absl::Cord& dest) const&;
  void PrependTo(absl::Cord& dest) &&;

  // For the chain: gives up the contents and the reference to their block.
  SharedBuffer::Payload* ReleasePayload();

 private:
  char* block_begin() const { return buffer_.mutable_data(); }
  char* block_end() const { return buffer_.mutable_data() + buffer_.capacity(); }
  // Empties the contents and returns the old (data, size).
  std::pair<const char*, size_t> TakeContents();
  // Replaces the block by a new one of at least `new_capacity` bytes holding the contents at
  // `offset` from its start (or, for `from_end`, ending `offset` bytes before its end).
  void Reallocate(size_t new_capacity, size_t offset, bool from_end);

  SharedBuffer buffer_;
  char* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace skarnel

#endif  // SKARNEL_BASE_SIZED_SHARED_BUFFER_H_
