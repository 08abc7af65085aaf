// Loads arbitrary bytes as an annotation dictionary and looks words up. The load must succeed
// and stop inside the input; what loaded persists to its announced size and reloads to the same
// table. Nothing may crash or read outside the input (the bytes sit in a heap block of exactly
// their size).
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <string>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/annotation_dictionary.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace {

using ::i18n_input::engine::MemoryChunk;
using ::i18n_input::engine::MemoryChunkStoragePersister;
using ::i18n_input::engine::hmm::AnnotationDictionary;

void Require(bool condition) {
  if (!condition) std::abort();
}

MemoryChunk Copy(const void* data, size_t size) {
  MemoryChunk chunk;
  Require(::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(data, size, 0, &chunk));
  return chunk;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryChunk chunk;
  if (!::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(data, size, 0, &chunk)) return 0;
  AnnotationDictionary dictionary;
  const auto used = dictionary.LoadFromMemoryChunk(chunk, "");
  Require(used.ok() && *used <= size);

  // Words taken from the input: pieces' texts in most valid inputs.
  const absl::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (size_t start = 4; start < size && start < 64; start += 8) {
    for (size_t length : {1, 2, 4, 8}) dictionary.LookUp(bytes.substr(start, length));
  }

  MemoryChunk image;
  MemoryChunkStoragePersister persister(&image);
  Require(dictionary.Persist(&persister));
  Require(image.GetSize() == dictionary.GetSerializedSizeInBytes());
  AnnotationDictionary reloaded;
  const MemoryChunk copy = Copy(image.GetConstBasePointer(), image.GetSize());
  const auto reused = reloaded.LoadFromMemoryChunk(copy, "");
  Require(reused.ok() && *reused == image.GetSize() && reloaded.size() == dictionary.size());
  return 0;
}
