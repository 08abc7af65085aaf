// The aligned chunk format: the container of every input-engine data file and model image, and
// the helpers that write and read its pieces.
//
// A container is a run of pieces, each starting at a multiple of an alignment `a` (8 in every
// use) relative to the start of the chunk, each followed by pad(n, a) zero bytes, where pad(n, a)
// is 0 when a divides n and a - n % a otherwise. Integers are little-endian, as they lie in
// memory. Nothing records the alignment: writer and reader of one file use the same value.
//
//   raw bytes              n bytes, pad(n, a)
//   string                 u32 L, L bytes, pad(4 + L, a)
//   type-name header       a string with L <= 128 whose bytes are all below 0x80
//   length-prefixed chunk  u64 L, pad(8, a), L bytes, pad(L, a)
//
// Readers walk a buffer with a running offset (in-out), which moves only on success unless a
// function says otherwise. Every offset, count and length is checked against the buffer before
// use, in arithmetic that cannot wrap, so data read from a file never takes a reader out of
// bounds; integers are copied out with memcpy, so a piece may sit at any address. The padding
// after a piece is skipped without being read and need not lie within the buffer. An alignment
// outside 1 to 8 is refused by every function here (the padding is written from kEmptyBuf).
//
// Large pieces are read as windows of the source chunk (GetSubMemoryChunk*), so a mapped file is
// parsed in place. Nothing here logs or throws; no state is shared.
#ifndef I18N_INPUT_ENGINE_LIB_INTERNAL_BUFFER_UTILS_H_
#define I18N_INPUT_ENGINE_LIB_INTERNAL_BUFFER_UTILS_H_

#include <cstddef>
#include <string>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {

// The zero bytes that padding is written from.
extern const char kEmptyBuf[9];

namespace buffer_utils {

// Whether `alignment` lies between 1 and 8.
bool IsValidAlignment(size_t alignment);
// pad(n, alignment); `alignment` must be valid.
size_t PaddingSize(size_t n, size_t alignment);

// Copies `n` bytes at `*offset` of the `size` bytes at `src` into `dst`; advances by n.
bool ReadFromPtr(const void* src, size_t size, size_t n, size_t* offset, void* dst);
// As ReadFromPtr, advancing by n + pad(n, alignment).
bool ReadFromPtrAligned(const void* src, size_t size, size_t n, size_t alignment, size_t* offset,
                        void* dst);
// Reads a u32 length L and L bytes, appends them to `*out` and advances by 4 + L (no padding).
bool ReadStringFromPtrWithLengthHeader(const void* src, size_t size, size_t* offset,
                                       std::string* out);
// Reads a string piece, appends it to `*out` and advances past it and its padding.
bool ReadStringFromPtrWithLengthHeaderAligned(const void* src, size_t size, size_t alignment,
                                              size_t* offset, std::string* out);
// Reads a type-name header: L at most 128 and the whole padded piece within the buffer. The
// bytes are appended to `*out`; when `*out` then holds a byte of 0x80 or above it is cleared and
// the read fails.
bool ReadTypeNameFromPtrWithLengthHeaderAligned(const void* src, size_t size, size_t alignment,
                                                size_t* offset, std::string* out);

// Copies `n` bytes from `src` to `dst` at `*offset` when they fit in `size`; advances by n.
bool WriteToPtr(const void* src, size_t n, size_t size, size_t* offset, void* dst);

// Appends a raw piece.
bool PersistAligned(const void* data, size_t n, size_t alignment,
                    StoragePersisterInterface* persister);
// Appends a string piece. False when the length does not fit in 32 bits.
bool PersistStringAligned(absl::string_view s, size_t alignment,
                          StoragePersisterInterface* persister);
// Appends the chunk's bytes as a raw piece.
bool PersistMemoryChunkAligned(const MemoryChunk& chunk, size_t alignment,
                               StoragePersisterInterface* persister);
// Appends the chunk as a length-prefixed piece.
bool PersistMemoryChunkWith8BytesLengthHeaderAligned(const MemoryChunk& chunk, size_t alignment,
                                                     StoragePersisterInterface* persister);

// Makes `*out` a window of `n` bytes at `*offset` (an empty handle when n is 0); advances by n.
bool GetSubMemoryChunk(const MemoryChunk& chunk, size_t n, size_t* offset, MemoryChunk* out);
// As GetSubMemoryChunk, then also skips pad(n, alignment).
bool GetSubMemoryChunkAligned(const MemoryChunk& chunk, size_t n, size_t alignment,
                              size_t* offset, MemoryChunk* out);
// Reads a length-prefixed piece as a window. The offset moves past the 8-byte header and its
// padding before the body is checked, and stays there when the body does not fit.
bool GetSubMemoryChunkWithLengthHeaderAligned(const MemoryChunk& chunk, size_t alignment,
                                              size_t* offset, MemoryChunk* out);

}  // namespace buffer_utils
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_INTERNAL_BUFFER_UTILS_H_
