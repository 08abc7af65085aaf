// MemoryChunk: the reference-counted, copy-on-write byte buffer in which the input engine holds
// every data file and model image.
//
// A chunk is a handle on a shared buffer. The buffer is a heap block, a memory map (a mapped file
// or a wrapped pointer range, which the buffer owns) or a window into another buffer. Copying a
// handle and taking a sub-chunk never copy bytes:
//
//   MemoryChunk file(FileMMapFactory::Create(...));   // maps the file
//   MemoryChunk model = file.GetSubChunk(64, 1024);    // a window: no copy
//   const char* bytes = model.GetConstBasePointer();   // the mapped address
//
// The first write access (GetBasePointer, Resize, SetZeroMemory) through a handle copies the
// bytes to a private heap block when they are shared with another handle or window, belong to a
// READ_ONLY map, or are a window. So an edit never reaches a read-only file or another user of
// the bytes. Readers must use GetConstBasePointer: GetBasePointer copies a mapped model to the
// heap.
//
// Errors: nothing throws or logs. Failed allocations and out-of-range windows give a null
// pointer, false or an empty handle, and leave the handle as it was.
//
// Thread-safety: handles that share a buffer may be copied, read, destroyed and turned into
// windows on different threads (the reference count is atomic). One handle must not be used by
// two threads at once.
#ifndef I18N_INPUT_ENGINE_LIB_INTERNAL_MEMORY_CHUNK_H_
#define I18N_INPUT_ENGINE_LIB_INTERNAL_MEMORY_CHUNK_H_

#include <cstddef>

#include "i18n/input/engine/lib/internal/mmap.h"

namespace i18n_input {
namespace engine {

class MemoryChunk {
 public:
  class Impl;

  // The empty handle: size 0, no bytes.
  MemoryChunk() = default;
  // Takes ownership of `map` and makes a buffer over its bytes. A null map, or one with no base
  // pointer or no bytes, gives a handle on an empty buffer (size 0); such a map is deleted at once.
  explicit MemoryChunk(MMap* map);

  // Copies share the buffer.
  MemoryChunk(const MemoryChunk& other);
  MemoryChunk& operator=(const MemoryChunk& other);
  // Moves leave `other` empty.
  MemoryChunk(MemoryChunk&& other) noexcept;
  MemoryChunk& operator=(MemoryChunk&& other) noexcept;
  ~MemoryChunk();

  // Drops this handle's buffer and leaves the handle empty.
  void Free();

  // The first byte for reading, or null for an empty handle. Never copies.
  const char* GetConstBasePointer() const;
  // The first byte for writing, copying first when the bytes are shared, read-only mapped or a
  // window. Null for an empty handle or when the copy cannot be allocated.
  char* GetBasePointer();
  // The number of visible bytes.
  size_t GetSize() const;

  // Changes the size to `n`, keeping the first min(size, n) bytes and zero-filling new ones.
  // Resize allocates exactly `n` bytes when it reallocates; ResizeAlignedByPower2 rounds the heap
  // block up to a power of two, so that repeated appends reallocate O(log n) times. False, with
  // the handle unchanged, when memory cannot be allocated or the rounded size would overflow.
  bool Resize(size_t n);
  bool ResizeAlignedByPower2(size_t n);

  // Sets every byte to zero (copying first as GetBasePointer does); nothing when there are no
  // bytes to write.
  void SetZeroMemory();

  // A window on [offset, offset + length) that shares this chunk's bytes. Empty when this chunk is
  // empty, `length` is 0 or the range does not lie within the chunk.
  MemoryChunk GetSubChunk(size_t offset, size_t length) const;
  // The same into `*out`, reusing `*out`'s buffer object when `*out` holds it alone, so that
  // repeated lookups into one handle allocate nothing after the first. False, with `*out`
  // unchanged, when `out` is null, this chunk is empty, `length` is 0 or the range does not lie
  // within the chunk.
  bool GetSubChunk(size_t offset, size_t length, MemoryChunk* out) const;

 private:
  explicit MemoryChunk(Impl* impl) : impl_(impl) {}
  bool ResizeInternal(size_t n, bool aligned_by_power2);

  Impl* impl_ = nullptr;
};

}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_INTERNAL_MEMORY_CHUNK_H_
