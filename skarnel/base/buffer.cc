/*
 * Manages Buffer's single heap block. The block comes from a size-returning allocator, so
 * capacity_ records its real size. Its bytes are either copied into a cord or the whole block is
 * handed to the cord, which frees it when done. Reset reuses a block that is large enough and not
 * wasteful.
 */
#include "skarnel/base/buffer.h"

#include <new>

#include "platform/allocator.h"
#include "skarnel/base/cord_utils.h"

namespace skarnel {
namespace buffer_internal {

std::pair<char*, size_t> Allocate(size_t min_capacity) {
  const NUVIOx_sized_ptr_t block = NUVIOx_tcmalloc_size_returning_operator_new(min_capacity);
  return {static_cast<char*>(block.p), block.n};
}

void Free(char* data) {
  if (data != nullptr) ::operator delete(data);
}

}  // namespace buffer_internal

Buffer& Buffer::operator=(Buffer&& that) noexcept {
  // Frees this block before taking the other's, leaving `that` empty with capacity 0. A self-move
  // changes nothing.
  if (this != &that) {
    buffer_internal::Free(data_);
    data_ = std::exchange(that.data_, nullptr);
    capacity_ = std::exchange(that.capacity_, 0);
  }
  return *this;
}

void Buffer::Reset(size_t min_capacity) {
  if (data_ != nullptr) {
    if (capacity_ >= min_capacity && !Wasteful(capacity_, min_capacity)) return;
    buffer_internal::Free(std::exchange(data_, nullptr));
    capacity_ = 0;
  }
  // With min_capacity 0 the buffer ends with no block at all.
  if (min_capacity > 0) std::tie(data_, capacity_) = buffer_internal::Allocate(min_capacity);
}

bool Buffer::ShouldShare(size_t length, size_t max_to_copy) const {
  // Sharing pays only above the copy limit, and only when the block, counted with a cord node's
  // overhead, is not wasteful for the bytes actually used.
  return length > max_to_copy && !Wasteful(capacity_ + kCordNodeOverhead, length);
}

absl::Cord Buffer::ReleaseToCord(const char* data, size_t length) {
  // The cord takes ownership: its releaser frees the block and the buffer is left empty, so the
  // range from data to data + length must lie inside the block.
  char* block = std::exchange(data_, nullptr);
  capacity_ = 0;
  return absl::MakeCordFromExternal(absl::string_view(data, length),
                                    [block] { buffer_internal::Free(block); });
}

absl::Cord Buffer::ToCord(const char* data, size_t length) && {
  // On the copy path the buffer keeps its block.
  if (!ShouldShare(length, kMaxBytesToCopyToNewCord)) {
    return cord_internal::MakeBlockyCord(absl::string_view(data, length));
  }
  return ReleaseToCord(data, length);
}

void Buffer::AppendSubstrTo(const char* data, size_t length, absl::Cord& dest) && {
  if (!ShouldShare(length, MaxBytesToCopyToCord(dest))) {
    cord_internal::AppendToBlockyCord(absl::string_view(data, length), dest);
    return;
  }
  dest.Append(ReleaseToCord(data, length));
}

void Buffer::PrependSubstrTo(const char* data, size_t length, absl::Cord& dest) && {
  if (!ShouldShare(length, MaxBytesToCopyToCord(dest))) {
    cord_internal::PrependToBlockyCord(absl::string_view(data, length), dest);
    return;
  }
  dest.Prepend(ReleaseToCord(data, length));
}

}  // namespace skarnel
