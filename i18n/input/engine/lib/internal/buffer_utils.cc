/*
 * Every reader first measures what is left with Remaining, which never goes below zero, and
 * compares counts against that instead of adding them to the offset. It then copies with memcpy
 * and moves the caller's offset only after the whole piece has passed its checks. The aligned
 * readers wrap the plain ones and add the padding afterwards. The writers hand each piece to the
 * persister, then append padding taken from kEmptyBuf, and stop at the first Append that fails,
 * keeping whatever was already appended.
 */
#include "i18n/input/engine/lib/internal/buffer_utils.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace i18n_input {
namespace engine {

// Padding is at most alignment - 1, so at most 7 bytes for a valid alignment, and AppendPadding
// always reads from the start of this array.
const char kEmptyBuf[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};

namespace buffer_utils {
namespace {

// The largest length a type-name header may declare: 128 is accepted and 129 refused.
constexpr size_t kMaxTypeNameLength = 128;

// The bytes left after `offset`; none when the offset is at or beyond the end.
size_t Remaining(size_t size, size_t offset) { return offset < size ? size - offset : 0; }

// Byte-wise pointer arithmetic on an untyped buffer. Callers check the offset before calling this.
const char* At(const void* src, size_t offset) { return static_cast<const char*>(src) + offset; }

// Callers validate the alignment first, because PaddingSize divides by it and kEmptyBuf covers
// padding only for alignments up to 8.
bool AppendPadding(size_t n, size_t alignment, StoragePersisterInterface* persister) {
  return persister->Append(kEmptyBuf, PaddingSize(n, alignment));
}

// Reads the string piece's length and checks that its bytes lie within the buffer.
bool ReadStringLength(const void* src, size_t size, size_t offset, uint32_t* length) {
  const size_t remaining = Remaining(size, offset);
  // A null source, or fewer than 4 bytes left, means there is no length to read.
  if (src == nullptr || remaining < sizeof(uint32_t)) return false;
  std::memcpy(length, At(src, offset), sizeof(uint32_t));
  // Comparing the bytes after the header with the length, rather than adding the length to the
  // offset, keeps a length such as 0xFFFFFFFF from wrapping. For example, 7 bytes with a length of
  // 4 leave 3 bytes after the header; 3 is less than 4, so the read fails.
  return remaining - sizeof(uint32_t) >= *length;
}

}  // namespace

bool IsValidAlignment(size_t alignment) { return alignment >= 1 && alignment <= 8; }

// For n = 13 at alignment 8, rest is 5 and the padding is 3; for n = 16 the padding is 0.
size_t PaddingSize(size_t n, size_t alignment) {
  const size_t rest = n % alignment;
  return rest == 0 ? 0 : alignment - rest;
}

bool ReadFromPtr(const void* src, size_t size, size_t n, size_t* offset, void* dst) {
  // A count of zero passes this check even when the offset lies beyond the buffer, and then
  // succeeds without touching the pointers or the offset.
  if (offset == nullptr || Remaining(size, *offset) < n) return false;
  if (n > 0) {
    if (src == nullptr || dst == nullptr) return false;
    std::memcpy(dst, At(src, *offset), n);
  }
  *offset += n;
  return true;
}

bool ReadFromPtrAligned(const void* src, size_t size, size_t n, size_t alignment, size_t* offset,
                        void* dst) {
  if (!IsValidAlignment(alignment) || !ReadFromPtr(src, size, n, offset, dst)) return false;
  *offset += PaddingSize(n, alignment);
  return true;
}

bool ReadStringFromPtrWithLengthHeader(const void* src, size_t size, size_t* offset,
                                       std::string* out) {
  uint32_t length = 0;
  if (offset == nullptr || out == nullptr || !ReadStringLength(src, size, *offset, &length)) {
    return false;
  }
  // The length was already checked against the bytes after the header, so this append stays in
  // bounds. Text already in *out is kept.
  out->append(At(src, *offset + sizeof(uint32_t)), length);
  *offset += sizeof(uint32_t) + length;
  return true;
}

bool ReadStringFromPtrWithLengthHeaderAligned(const void* src, size_t size, size_t alignment,
                                              size_t* offset, std::string* out) {
  if (!IsValidAlignment(alignment) || offset == nullptr) return false;
  // The start is kept so the padding covers the whole piece, 4 + L bytes, not just L. For example,
  // L = 2 at alignment 8 gives 6 bytes and 2 bytes of padding.
  const size_t start = *offset;
  if (!ReadStringFromPtrWithLengthHeader(src, size, offset, out)) return false;
  *offset += PaddingSize(*offset - start, alignment);
  return true;
}

bool ReadTypeNameFromPtrWithLengthHeaderAligned(const void* src, size_t size, size_t alignment,
                                                size_t* offset, std::string* out) {
  // Unlike the plain string reader, this one also requires the padding to lie inside the buffer.
  if (!IsValidAlignment(alignment) || offset == nullptr || out == nullptr) return false;
  const size_t remaining = Remaining(size, *offset);
  if (src == nullptr || remaining < sizeof(uint32_t)) return false;
  uint32_t length = 0;
  std::memcpy(&length, At(src, *offset), sizeof(length));
  // Capping the length first keeps the sums below small, so piece and padded cannot wrap.
  if (length > kMaxTypeNameLength) return false;
  const size_t piece = sizeof(uint32_t) + length;
  // For "DATrie" at alignment 8, piece is 4 + 6 = 10 and padded is 16.
  const size_t padded = piece + PaddingSize(piece, alignment);
  if (padded > remaining) return false;
  out->append(At(src, *offset + sizeof(uint32_t)), length);
  // The scan covers all of *out, including any text it held before the call. On failure it clears
  // all of it, and the offset has not moved.
  for (const char c : *out) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      out->clear();
      return false;
    }
  }
  *offset += padded;
  return true;
}

bool WriteToPtr(const void* src, size_t n, size_t size, size_t* offset, void* dst) {
  // The same checks as ReadFromPtr, except that the offset indexes the destination instead of the
  // source.
  if (offset == nullptr || Remaining(size, *offset) < n) return false;
  if (n > 0) {
    if (src == nullptr || dst == nullptr) return false;
    std::memcpy(static_cast<char*>(dst) + *offset, src, n);
  }
  *offset += n;
  return true;
}

bool PersistAligned(const void* data, size_t n, size_t alignment,
                    StoragePersisterInterface* persister) {
  if (!IsValidAlignment(alignment) || persister == nullptr) return false;
  // When the data Append succeeds but the padding fails, the unpadded bytes stay appended.
  return persister->Append(data, n) && AppendPadding(n, alignment, persister);
}

bool PersistStringAligned(absl::string_view s, size_t alignment,
                          StoragePersisterInterface* persister) {
  // The size check comes before the cast, so a string longer than the u32 maximum is refused
  // rather than written with a truncated length.
  if (!IsValidAlignment(alignment) || persister == nullptr ||
      s.size() > std::numeric_limits<uint32_t>::max()) {
    return false;
  }
  const uint32_t length = static_cast<uint32_t>(s.size());
  // One padding covers header and text together. "ab" at alignment 8 is 4 + 2 = 6 bytes, followed
  // by 2 bytes of padding.
  return persister->Append(&length, sizeof(length)) && persister->Append(s.data(), s.size()) &&
         AppendPadding(sizeof(length) + s.size(), alignment, persister);
}

bool PersistMemoryChunkAligned(const MemoryChunk& chunk, size_t alignment,
                               StoragePersisterInterface* persister) {
  return PersistAligned(chunk.GetConstBasePointer(), chunk.GetSize(), alignment, persister);
}

bool PersistMemoryChunkWith8BytesLengthHeaderAligned(const MemoryChunk& chunk, size_t alignment,
                                                     StoragePersisterInterface* persister) {
  if (!IsValidAlignment(alignment) || persister == nullptr) return false;
  const uint64_t length = chunk.GetSize();
  // The header gets its own padding: none for alignments 1, 2, 4 and 8, and one byte for 3. The
  // body is then padded on its own length.
  return persister->Append(&length, sizeof(length)) &&
         AppendPadding(sizeof(length), alignment, persister) &&
         persister->Append(chunk.GetConstBasePointer(), chunk.GetSize()) &&
         AppendPadding(chunk.GetSize(), alignment, persister);
}

bool GetSubMemoryChunk(const MemoryChunk& chunk, size_t n, size_t* offset, MemoryChunk* out) {
  // Remaining is never negative, so a zero count passes this check at any offset.
  if (offset == nullptr || out == nullptr || Remaining(chunk.GetSize(), *offset) < n) {
    return false;
  }
  if (n == 0) {
    // An empty request empties *out through Free instead of asking the chunk for a zero-length
    // window.
    out->Free();
  } else if (!chunk.GetSubChunk(*offset, n, out)) {
    return false;
  }
  *offset += n;
  return true;
}

bool GetSubMemoryChunkAligned(const MemoryChunk& chunk, size_t n, size_t alignment,
                              size_t* offset, MemoryChunk* out) {
  if (!IsValidAlignment(alignment) || !GetSubMemoryChunk(chunk, n, offset, out)) return false;
  *offset += PaddingSize(n, alignment);
  return true;
}

bool GetSubMemoryChunkWithLengthHeaderAligned(const MemoryChunk& chunk, size_t alignment,
                                              size_t* offset, MemoryChunk* out) {
  if (!IsValidAlignment(alignment) || offset == nullptr || out == nullptr) return false;
  uint64_t length = 0;
  // The header is always a u64, whatever the alignment, so 8 bytes must be left.
  if (Remaining(chunk.GetSize(), *offset) < sizeof(length)) return false;
  std::memcpy(&length, chunk.GetConstBasePointer() + *offset, sizeof(length));
  *offset += sizeof(length) + PaddingSize(sizeof(length), alignment);
  // Comparing against what is left, rather than adding the length to the offset, keeps a length
  // near 2^64 from wrapping into range.
  if (length > Remaining(chunk.GetSize(), *offset)) return false;
  // The cast cannot truncate, because length is already at most a size_t remainder.
  return GetSubMemoryChunkAligned(chunk, static_cast<size_t>(length), alignment, offset, out);
}

}  // namespace buffer_utils
}  // namespace engine
}  // namespace i18n_input
