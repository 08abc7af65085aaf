/*
 * Keeps a byte range [data_, data_ + size_) inside a SharedBuffer block and hands out writable
 * room after or before it. Append and prepend first use free room already in the block. Next they
 * slide the contents inside the block, but only when the block is uniquely held, the request fits
 * and the contents fill at most half of it. Only then do they allocate a new block through
 * Reallocate or Reset. Returned room counts in size_ at once, and the consuming cord conversions
 * empty the object through TakeContents before moving the block on.
 */
#include "skarnel/base/sized_shared_buffer.h"

#include <algorithm>
#include <cstring>

#include "skarnel/base/assert.h"

namespace skarnel {
namespace {

constexpr size_t kSizeMax = std::numeric_limits<size_t>::max();

size_t SaturatingAdd(size_t a, size_t b) { return a > kSizeMax - b ? kSizeMax : a + b; }

}  // namespace

SizedSharedBuffer::SizedSharedBuffer(SizedSharedBuffer&& that) noexcept
    : buffer_(std::move(that.buffer_)),
      data_(std::exchange(that.data_, nullptr)),
      size_(std::exchange(that.size_, 0)) {}

SizedSharedBuffer& SizedSharedBuffer::operator=(SizedSharedBuffer&& that) noexcept {
  if (this != &that) {
    buffer_ = std::move(that.buffer_);
    data_ = std::exchange(that.data_, nullptr);
    size_ = std::exchange(that.size_, 0);
  }
  return *this;
}

void SizedSharedBuffer::Reallocate(size_t new_capacity, size_t offset, bool from_end) {
  // The contents are copied before the assignment below releases the old block. With from_end they
  // end offset bytes before the new block's end: in a block of capacity 100 with offset 10 and
  // size 30, they occupy bytes 60 to 90.
  SharedBuffer new_buffer(new_capacity);
  char* new_data = from_end
                       ? new_buffer.mutable_data() + new_buffer.capacity() - offset - size_
                       : new_buffer.mutable_data() + offset;
  std::memcpy(new_data, data_, size_);
  buffer_ = std::move(new_buffer);
  data_ = new_data;
}

absl::Span<char> SizedSharedBuffer::AppendBuffer(size_t min_length, size_t recommended_length,
                                                 size_t max_length) {
  SKARNEL_CHECK_LE(min_length, std::numeric_limits<size_t>::max() - size())
      << "Failed precondition of SizedSharedBuffer::AppendBuffer(): "
         "SizedSharedBuffer size overflow";
  size_t needed;
  // A shared block is never written, so any request needs a new block holding the contents plus
  // min_length.
  if (!buffer_.IsUnique()) {
    needed = min_length;
  } else {
    if (size_ == 0) data_ = block_begin();
    const size_t room = static_cast<size_t>(block_end() - (data_ + size_));
    const size_t capacity = buffer_.capacity();
    if (room >= min_length) goto give_room;
    // Sliding is allowed only when the contents fill at most half the block, which keeps the
    // copying amortised. Example: capacity 100, 30 bytes at offset 60 and min_length 20 leave room
    // 10, so the contents move to offset 0 and 70 bytes are free.
    if (capacity >= size_ + min_length && capacity >= 2 * size_) {
      std::memmove(block_begin(), data_, size_);
      data_ = block_begin();
      goto give_room;
    }
    // Growth is at least half the old capacity plus the room already there, capped so it fits
    // beside size_. Example: capacity 100, size 60, no room and min_length 20 forbid sliding (100
    // < 120), so needed is 50 and the new capacity is 110.
    needed = std::min(std::max(min_length, SaturatingAdd(capacity / 2, room)), kSizeMax - size_);
  }
  // With min_length 0 no new block is ever made, even for a shared block.
  if (min_length == 0) return absl::Span<char>();
  {
    const size_t new_capacity =
        size_ + std::max(std::min(recommended_length, kSizeMax - size_), needed);
    if (size_ == 0) {
      buffer_.Reset(new_capacity);
      data_ = block_begin();
    } else {
      Reallocate(new_capacity, 0, /*from_end=*/false);
    }
  }
give_room:
  // All the room up to the block end is returned, not only min_length, limited by max_length.
  const size_t length =
      std::min(static_cast<size_t>(block_end() - (data_ + size_)), max_length);
  absl::Span<char> room(data_ + size_, length);
  size_ += length;
  return room;
}

absl::Span<char> SizedSharedBuffer::PrependBuffer(size_t min_length, size_t recommended_length,
                                                  size_t max_length) {
  SKARNEL_CHECK_LE(min_length, std::numeric_limits<size_t>::max() - size())
      << "Failed precondition of SizedSharedBuffer::PrependBuffer(): "
         "SizedSharedBuffer size overflow";
  size_t needed;
  size_t kept_after = 0;
  if (!buffer_.IsUnique()) {
    needed = min_length;
  } else {
    if (size_ == 0) data_ = block_end();
    const size_t room_before = static_cast<size_t>(data_ - block_begin());
    const size_t capacity = buffer_.capacity();
    if (room_before >= min_length) goto give_room;
    if (capacity >= size_ + min_length && capacity >= 2 * size_) {
      // The free space beyond min_length is split evenly, with the min_length bytes added before
      // the contents. Example: capacity 100, size 30 and min_length 10 move the contents to offset
      // 40, leaving 40 bytes before them and 30 after.
      char* const new_data = block_begin() + (min_length + capacity - size_) / 2;
      std::memmove(new_data, data_, size_);
      data_ = new_data;
      goto give_room;
    }
    const size_t grow = std::max(min_length, SaturatingAdd(capacity / 2, room_before));
    needed = std::min(grow, kSizeMax - size_);
    // The room after the contents survives the reallocation.
    kept_after = std::min(static_cast<size_t>(block_end() - (data_ + size_)),
                          kSizeMax - SaturatingAdd(size_, grow));
  }
  if (min_length == 0) return absl::Span<char>();
  {
    // The kept room after the contents is counted in the capacity, so the growth still lands
    // before them.
    const size_t base = size_ + kept_after;
    const size_t new_capacity =
        base + std::max(std::min(recommended_length, kSizeMax - base), needed);
    if (size_ == 0) {
      buffer_.Reset(new_capacity);
      data_ = block_end() - kept_after;
    } else {
      Reallocate(new_capacity, kept_after, /*from_end=*/true);
    }
  }
give_room:
  const size_t length = std::min(static_cast<size_t>(data_ - block_begin()), max_length);
  data_ -= length;
  size_ += length;
  return absl::Span<char>(data_, length);
}

absl::Span<char> SizedSharedBuffer::AppendBufferIfExisting(size_t length) {
  if (length > kSizeMax - size_ || !buffer_.IsUnique()) return absl::Span<char>();
  if (size_ == 0) data_ = block_begin();
  const size_t capacity = buffer_.capacity();
  if (static_cast<size_t>(block_end() - (data_ + size_)) < length) {
    // If the half-full rule fails, nothing changes and the empty span tells the caller that a new
    // block would be needed.
    if (!(capacity >= size_ + length && capacity >= 2 * size_)) return absl::Span<char>();
    std::memmove(block_begin(), data_, size_);
    data_ = block_begin();
  }
  absl::Span<char> room(data_ + size_, length);
  size_ += length;
  return room;
}

absl::Span<char> SizedSharedBuffer::PrependBufferIfExisting(size_t length) {
  if (length > kSizeMax - size_ || !buffer_.IsUnique()) return absl::Span<char>();
  if (size_ == 0) data_ = block_end();
  const size_t capacity = buffer_.capacity();
  if (static_cast<size_t>(data_ - block_begin()) >= length) {
    data_ -= length;
  } else if (capacity >= size_ + length && capacity >= 2 * size_) {
    char* const new_data = block_begin() + (length + capacity - size_) / 2;
    std::memmove(new_data, data_, size_);
    data_ = new_data - length;
  } else {
    return absl::Span<char>();
  }
  size_ += length;
  return absl::Span<char>(data_, length);
}

void SizedSharedBuffer::RemoveSuffix(size_t length) {
  SKARNEL_CHECK_LE(length, size())
      << "Failed precondition of SizedSharedBuffer::RemoveSuffix(): "
         "length to remove greater than current size";
  size_ -= length;
}

void SizedSharedBuffer::RemovePrefix(size_t length) {
  SKARNEL_CHECK_LE(length, size())
      << "Failed precondition of SizedSharedBuffer::RemovePrefix(): "
         "length to remove greater than current size";
  // The dropped prefix becomes room before the contents for a later prepend.
  data_ += length;
  size_ -= length;
}

void SizedSharedBuffer::ShrinkSlow(size_t max_size) {
  if (size_ == 0) {
    buffer_ = SharedBuffer();
    data_ = nullptr;
    return;
  }
  Reallocate(max_size, 0, /*from_end=*/false);
}

std::pair<const char*, size_t> SizedSharedBuffer::TakeContents() {
  // buffer_ is left in place so that the rvalue conversions can still move it after taking the
  // contents.
  return {std::exchange(data_, nullptr), std::exchange(size_, 0)};
}

SizedSharedBuffer::operator absl::Cord() const& {
  if (size_ == 0) return absl::Cord();
  return buffer_.ToCord(data_, size_);
}

SizedSharedBuffer::operator absl::Cord() && {
  const auto [data, size] = TakeContents();
  if (size == 0) return absl::Cord();
  return std::move(buffer_).ToCord(data, size);
}

void SizedSharedBuffer::AppendTo(absl::Cord& dest) const& {
  if (size_ > 0) buffer_.AppendSubstrTo(data_, size_, dest);
}

void SizedSharedBuffer::AppendTo(absl::Cord& dest) && {
  const auto [data, size] = TakeContents();
  if (size > 0) std::move(buffer_).AppendSubstrTo(data, size, dest);
}

void SizedSharedBuffer::PrependTo(absl::Cord& dest) const& {
  if (size_ > 0) buffer_.PrependSubstrTo(data_, size_, dest);
}

void SizedSharedBuffer::PrependTo(absl::Cord& dest) && {
  const auto [data, size] = TakeContents();
  if (size > 0) std::move(buffer_).PrependSubstrTo(data, size, dest);
}

SharedBuffer::Payload* SizedSharedBuffer::ReleasePayload() {
  // data_ and size_ are cleared because they point into the block whose reference is given away.
  data_ = nullptr;
  size_ = 0;
  return buffer_.ReleasePayload();
}

}  // namespace skarnel
