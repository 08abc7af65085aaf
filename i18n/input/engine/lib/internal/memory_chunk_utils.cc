/*
 * Copies a slice of raw bytes into a chunk, and makes chunks of a chosen size from other chunks.
 */
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"

#include <cstring>

namespace i18n_input {
namespace engine {
namespace memory_chunk_utils {

bool ResizeAndCopy(const void* data, size_t size, size_t offset, MemoryChunk* chunk) {
  if (chunk == nullptr || offset > size) return false;
  // Example: size 10 and offset 4 give n = 6, copied from data + 4.
  const size_t n = size - offset;
  if (chunk->GetSize() != n && !chunk->Resize(n)) return false;
  // An empty copy succeeds even when `data` or the chunk's bytes are null.
  if (n == 0) return true;
  char* bytes = chunk->GetBasePointer();
  if (bytes == nullptr || data == nullptr) return false;
  std::memcpy(bytes, static_cast<const char*>(data) + offset, n);
  return true;
}

MemoryChunk ToMemoryChunkOfSize(const MemoryChunk& chunk, size_t n) {
  if (n == chunk.GetSize()) return chunk;
  MemoryChunk resized = chunk;
  if (n == 0 || !resized.Resize(n)) return MemoryChunk();
  return resized;
}

}  // namespace memory_chunk_utils
}  // namespace engine
}  // namespace i18n_input
