/*
 * Copies bytes into and out of absl::Cord values. Appending first tops up the room left in the
 * cord's last block, then copies the rest into new buffers capped at kMaxBlockyCordBlockSize.
 * Prepending copies from the back of the source, so each new buffer lands in front of the previous
 * one and the order is kept.
 */
#include "skarnel/base/cord_utils.h"

#include <algorithm>
#include <cstring>

#include "absl/strings/cord_buffer.h"

namespace skarnel {
namespace cord_internal {

absl::Cord MakeBlockyCord(absl::string_view src) {
  absl::Cord dest;
  AppendToBlockyCord(src, dest);
  return dest;
}

void AppendToBlockyCord(absl::string_view src, absl::Cord& dest) {
  if (src.empty()) return;
  if (!dest.empty()) {
    // The inline bytes or the private last flat block, without allocating anything new.
    absl::CordBuffer buffer = dest.GetAppendBuffer(0, 1);
    // GetAppendBuffer takes the bytes it returns out of `dest`, so the buffer is appended back
    // even when nothing fits. A buffer of length 0 holds none of those bytes and is dropped,
    // leaving all of `src` to the loop below.
    if (buffer.length() > 0) {
      const size_t length = std::min(src.size(), buffer.capacity() - buffer.length());
      std::memcpy(buffer.data() + buffer.length(), src.data(), length);
      buffer.IncreaseLengthBy(length);
      src.remove_prefix(length);
      dest.Append(std::move(buffer));
    }
  }
  // Each buffer holds up to its capacity, so 150,000 bytes take at least three buffers.
  while (!src.empty()) {
    absl::CordBuffer buffer =
        absl::CordBuffer::CreateWithCustomLimit(kMaxBlockyCordBlockSize, src.size());
    const size_t length = std::min(buffer.capacity(), src.size());
    std::memcpy(buffer.data(), src.data(), length);
    buffer.SetLength(length);
    dest.Append(std::move(buffer));
    src.remove_prefix(length);
  }
}

void PrependToBlockyCord(absl::string_view src, absl::Cord& dest) {
  while (!src.empty()) {
    absl::CordBuffer buffer =
        absl::CordBuffer::CreateWithCustomLimit(kMaxBlockyCordBlockSize, src.size());
    const size_t length = std::min(buffer.capacity(), src.size());
    // The tail is copied first: "abcdef" with a capacity of 4 puts "cdef" in front, then "ab"
    // before it.
    std::memcpy(buffer.data(), src.data() + src.size() - length, length);
    buffer.SetLength(length);
    dest.Prepend(std::move(buffer));
    src.remove_suffix(length);
  }
}

void CopyCordToArray(const absl::Cord& src, char* dest) {
  if (absl::optional<absl::string_view> flat = src.TryFlat()) {
    // Empty data is skipped, so memcpy is never called with a data pointer that may be null.
    if (!flat->empty()) std::memcpy(dest, flat->data(), flat->size());
    return;
  }
  for (absl::string_view chunk : src.Chunks()) {
    std::memcpy(dest, chunk.data(), chunk.size());
    dest += chunk.size();
  }
}

void AppendCordToString(const absl::Cord& src, std::string& dest) {
  const size_t old_size = dest.size();
  // Resizing first gives CopyCordToArray room to write in place, starting right after the old
  // contents.
  dest.resize(old_size + src.size());
  CopyCordToArray(src, &dest[old_size]);
}

}  // namespace cord_internal
}  // namespace skarnel
