// Loads arbitrary bytes as an in-memory token expander image and, when they load, expands small
// ids and ids taken from the input's tail. Nothing may crash or read outside the input (the bytes
// sit in a heap block of exactly their size); what loads persists to its own size and loads again
// to the same bytes.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/internal/storage/in_memory_token_expander.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace {

using ::i18n_input::engine::MemoryChunk;
using ::i18n_input::engine::MemoryChunkStoragePersister;
using ::i18n_input::engine::hmm::InMemoryTokenExpander;
using ::i18n_input::engine::hmm::TokenExpanderInterface;
using ::i18n_input::engine::hmm::TokenExpanderIteratorDeleter;
using ::i18n_input::engine::hmm::TokenValue;

void Require(bool condition) {
  if (!condition) std::abort();
}

std::string Persisted(const InMemoryTokenExpander& expander) {
  MemoryChunk written;
  MemoryChunkStoragePersister persister(&written);
  Require(expander.Persist(&persister));
  Require(written.GetSize() == expander.GetSerializedSizeInBytes());
  return std::string(written.GetConstBasePointer(), written.GetSize());
}

void Expand(TokenExpanderInterface::Iterator* it, uint64_t id, size_t max_results) {
  TokenValue token;
  token.id = id;
  if (!it->Reset(token)) return;
  size_t count = 0;
  for (; !it->Done(); it->Next(), ++count) {
    Require(count <= max_results);
    TokenValue value;
    Require(it->Get(&value, nullptr));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryChunk chunk;
  if (!::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(data, size, 0, &chunk)) return 0;
  InMemoryTokenExpander expander;
  const auto consumed = expander.LoadFromMemoryChunk(chunk, "");
  if (!consumed.ok()) return 0;
  Require(*consumed <= size);
  std::unique_ptr<TokenExpanderInterface::Iterator, TokenExpanderIteratorDeleter> it(
      expander.GetIterator());
  Require(it != nullptr);
  // Every target of the image is at most one result; a passed-through token is one more.
  const size_t max_results = size / 4 + 1;
  for (uint64_t id = 0; id < 64; ++id) Expand(it.get(), id, max_results);
  for (size_t at = size > 64 ? size - 64 : 0; at + 8 <= size; at += 8) {
    uint64_t id = 0;
    std::memcpy(&id, data + at, 8);
    Expand(it.get(), id, max_results);
  }

  const std::string image = Persisted(expander);
  MemoryChunk image_chunk;
  Require(::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(image.data(), image.size(), 0,
                                                                  &image_chunk));
  InMemoryTokenExpander reloaded;
  Require(reloaded.LoadFromMemoryChunk(image_chunk, "").ok());
  Require(Persisted(reloaded) == image);
  return 0;
}
