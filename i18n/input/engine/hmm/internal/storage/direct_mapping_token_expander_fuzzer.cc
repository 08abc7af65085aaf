// Loads arbitrary bytes as a direct-mapping token expander image and, when they load, expands
// every small key and keys taken from the input's tail. Nothing may crash or read outside the
// input (the bytes sit in a heap block of exactly their size); what loads persists to its own
// size and loads again to the same bytes.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/internal/storage/direct_mapping_token_expander.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace {

using ::i18n_input::engine::MemoryChunk;
using ::i18n_input::engine::MemoryChunkStoragePersister;
using ::i18n_input::engine::hmm::DirectMappingTokenExpander;
using ::i18n_input::engine::hmm::TokenExpanderInterface;
using ::i18n_input::engine::hmm::TokenExpanderIteratorDeleter;
using ::i18n_input::engine::hmm::TokenValue;

void Require(bool condition) {
  if (!condition) std::abort();
}

std::string Persisted(const DirectMappingTokenExpander& expander) {
  MemoryChunk written;
  MemoryChunkStoragePersister persister(&written);
  Require(expander.Persist(&persister));
  Require(written.GetSize() == expander.GetSerializedSizeInBytes());
  return std::string(written.GetConstBasePointer(), written.GetSize());
}

void Expand(const DirectMappingTokenExpander& expander, TokenExpanderInterface::Iterator* it,
            uint64_t id) {
  TokenValue token;
  token.id = id;
  if (!it->Reset(token)) return;
  // A slot stands for one target or a list of at most 255.
  int count = 0;
  for (; !it->Done(); it->Next(), ++count) {
    Require(count < 256);
    TokenValue value;
    float score = 1.0f;
    Require(it->Get(&value, &score));
    Require(score <= 0.0f && score >= -20.0f);
  }
  uint64_t target = 0;
  uint8_t score_byte = 0;
  expander.GetExpansionByPosition(static_cast<size_t>(id & 0xFFFF), &target, &score_byte);
}

MemoryChunk ChunkOf(const void* data, size_t size) {
  MemoryChunk chunk;
  Require(::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(data, size, 0, &chunk));
  return chunk;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryChunk chunk;
  if (!::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(data, size, 0, &chunk)) return 0;
  DirectMappingTokenExpander expander;
  const auto consumed = expander.LoadFromMemoryChunk(chunk, "");
  if (!consumed.ok()) {
    Require(expander.GetIterator() == nullptr);
    return 0;
  }
  Require(*consumed <= size);
  std::unique_ptr<TokenExpanderInterface::Iterator, TokenExpanderIteratorDeleter> it(
      expander.GetIterator());
  Require(it != nullptr);
  for (uint64_t key = 0; key < 96; ++key) Expand(expander, it.get(), key);
  for (size_t at = size > 32 ? size - 32 : 0; at + 4 <= size; at += 4) {
    uint32_t key = 0;
    std::memcpy(&key, data + at, 4);
    Expand(expander, it.get(), key);
  }

  const std::string image = Persisted(expander);
  const MemoryChunk image_chunk = ChunkOf(image.data(), image.size());
  DirectMappingTokenExpander reloaded;
  Require(reloaded.LoadFromMemoryChunk(image_chunk, "").ok());
  Require(Persisted(reloaded) == image);
  return 0;
}
