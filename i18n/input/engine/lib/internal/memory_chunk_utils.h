// Small helpers that fill chunks with bytes or values and resize copies of them.
#ifndef I18N_INPUT_ENGINE_LIB_INTERNAL_MEMORY_CHUNK_UTILS_H_
#define I18N_INPUT_ENGINE_LIB_INTERNAL_MEMORY_CHUNK_UTILS_H_

#include <cstddef>
#include <type_traits>

#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input {
namespace engine {
namespace memory_chunk_utils {

// Makes `*chunk` exactly the bytes [offset, size) of `data`, resizing it only when its size
// differs. False when `offset` > `size` or memory runs out.
bool ResizeAndCopy(const void* data, size_t size, size_t offset, MemoryChunk* chunk);

// Makes `*chunk` the sizeof(T) bytes of `value`, as they lie in memory.
template <typename T>
bool ResizeAndCopy(const T& value, MemoryChunk* chunk) {
  static_assert(std::is_trivially_copyable<T>::value, "only plain values have stable bytes");
  return ResizeAndCopy(&value, sizeof(T), 0, chunk);
}

// A new chunk holding the bytes of `value` (empty when memory runs out).
template <typename T>
MemoryChunk ToMemoryChunk(const T& value) {
  MemoryChunk chunk;
  if (!ResizeAndCopy(value, &chunk)) chunk.Free();
  return chunk;
}

// A chunk of exactly `n` bytes: `chunk` itself when `n` is its size, otherwise a copy of its
// first `n` bytes followed by zeros; empty when `n` is 0 or memory runs out.
MemoryChunk ToMemoryChunkOfSize(const MemoryChunk& chunk, size_t n);

}  // namespace memory_chunk_utils
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_INTERNAL_MEMORY_CHUNK_UTILS_H_
